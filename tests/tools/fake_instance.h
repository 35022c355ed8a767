// A plug-in in the test's own process, for the render loop's steps: every
// output channel is its input (mono feeds all) delayed by a set number of
// frames, and every parameter write and block is recorded with where in the
// stream it happened.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "plugin_instance.h"

namespace kavro::test {

// A single-process plug-in for exercising render loops: setParameter logs each write with the
// frame count and run state of that moment, and the delayed helper logs each accepted block size.
// Processing only succeeds after resume and for frames no larger than the size last passed to
// setBlockSize.
class FakeInstance : public host::PluginInstance {
  public:
    // One entry per setParameter call, in call order, stamped from processed and running at the
    // time of the call.
    struct ParamWrite {
        std::int32_t index;
        float value;
        std::int64_t atFrame;  // frames processed before the write
        bool running;          // between resume and suspend
    };
    std::vector<ParamWrite> writes;
    std::vector<std::int32_t> blocks;  // the frames of every process call
    // Answers for supports(): both precisions are offered by default, and a test can clear one to
    // make the host see it as unsupported.
    bool single = true;
    bool twice = true;  // double precision

    // Each output gets its own ring of delay + 1 zeros, so the first `delay` frames of every
    // output are silence. For example, delay 2 gives rings of 3.
    FakeInstance(std::int32_t inputs, std::int32_t outputs, std::int32_t delay = 0)
        : ins(inputs),
          outs(outputs),
          delay(delay),
          lines(static_cast<std::size_t>(outputs),
                std::vector<double>(static_cast<std::size_t>(delay) + 1, 0.0)) {}

    const char* format() const noexcept override { return "test"; }
    std::string name() noexcept override { return "Fake"; }
    std::vector<host::InfoLine> identification() noexcept override { return {{"vendor", "tests"}}; }
    std::int32_t numInputs() const noexcept override { return ins; }
    std::int32_t numOutputs() const noexcept override { return outs; }
    std::int32_t numParams() const noexcept override { return 2; }
    std::string paramName(std::int32_t index) noexcept override {
        return index == 0 ? "Gain" : "Speed";
    }
    std::string paramLabel(std::int32_t /*index*/) noexcept override { return "x"; }
    // Reads values[index] directly, so index must be 0 or 1. The "%.3f" format turns 0.25 into
    // "0.250".
    std::string paramDisplay(std::int32_t index) noexcept override {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(values[index]));
        return text;
    }
    float getParameter(std::int32_t index) noexcept override { return values[index]; }
    // The value is stored before the write is logged, so getParameter already returns it when a
    // test inspects writes.
    void setParameter(std::int32_t index, float value) noexcept override {
        values[index] = value;
        writes.push_back({index, value, processed, running});
    }
    std::int32_t latency() noexcept override { return delay; }
    const host::Settings& settings() const noexcept override { return given; }
    // This size is the upper bound that delayed() checks each block against.
    void setBlockSize(std::int32_t size) noexcept override { given.blockSize = size; }
    bool supports(host::Precision precision) const noexcept override {
        return precision == host::Precision::Single ? single : twice;
    }
    // The precision is ignored, so either process path runs once resumed.
    void resume(host::Precision /*precision*/) noexcept override { running = true; }
    void suspend() noexcept override { running = false; }

  private:
    // A refused call returns false without touching blocks or processed. Each frame is written at
    // slot (processed+i) % length and read from the next slot, which holds the frame written delay
    // frames earlier. With delay 2, frame 5 writes slot 2 and reads slot 0, which was written at
    // frame 3. The position carries across calls through processed, so splitting the stream into
    // different blocks cannot change the output.
    template <class Sample>
    bool delayed(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames) {
        if (!running || frames > given.blockSize) {
            return false;
        }
        blocks.push_back(frames);
        const auto length = static_cast<std::int64_t>(delay) + 1;
        for (std::int32_t channel = 0; channel < outs; ++channel) {
            auto& line = lines[static_cast<std::size_t>(channel)];
            // Outputs beyond the input count read input 0, so a mono input feeds every output.
            const Sample* in = inputs[channel < ins ? channel : 0];
            for (std::int32_t i = 0; i < frames; ++i) {
                const auto at = static_cast<std::size_t>((processed + i) % length);
                // Writing before reading matters for delay 0: the ring has one slot, and the read
                // returns the sample just written, so output equals input.
                line[at] = static_cast<double>(in[i]);
                const auto from = static_cast<std::size_t>((processed + i + 1) % length);
                outputs[channel][i] = static_cast<Sample>(line[from]);
            }
        }
        // Advances only on accepted blocks, which gives later ParamWrite entries their atFrame.
        processed += frames;
        return true;
    }
    bool processSingle(float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept override {
        return delayed<float>(inputs, outputs, frames);
    }
    bool processDouble(double* const* inputs, double* const* outputs,
                       std::int32_t frames) noexcept override {
        return delayed<double>(inputs, outputs, frames);
    }

    std::int32_t ins;
    std::int32_t outs;
    std::int32_t delay;
    std::vector<std::vector<double>> lines;  // per output, delay + 1 frames
    float values[2] = {0.0f, 0.0f};
    host::Settings given;
    std::int64_t processed = 0;
    bool running = false;
};

}  // namespace kavro::test
