/*
 * Runs an input through a plug-in instance and writes the output, in chunks of frames split into
 * the blocks a pattern plans. render checks the channels and the precision, grows the instance's
 * block size if needed, then runs RenderRun with double or float samples. run sets plain
 * parameters, resumes the instance, loops over chunks and always suspends afterwards. Each chunk
 * is filled from the input, then with silence for the tail and compensation. Its blocks are
 * processed with automation applied at each block start, and the compensated frames are dropped
 * from the start of the output. What remains is metered and written.
 */
#include "render.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "channel_buffers.h"
#include "output_meter.h"
#include "precision_choice.h"

namespace kavro::render {

namespace {

// One render in one sample type: the loop's state, and a member per step that
// touches the plug-in.
template <class Sample>
class RenderRun {
  public:
    // chunk is at least the pattern's largest block, and it must stay declared before readBuffer
    // and writeBuffer, whose sizes use it. The feed adds compensateFrames of silence so the
    // output, shortened at its start, keeps its full length.
    RenderRun(host::PluginInstance& instance, Spec& spec)
        : instance(instance),
          spec(spec),
          chunk(std::max<std::int64_t>(spec.chunkFrames, spec.pattern.maxBlock())),
          buffers(instance.numInputs(), instance.numOutputs(),
                  static_cast<std::size_t>(spec.pattern.maxBlock())),
          readBuffer(static_cast<std::size_t>(chunk * spec.channels)),
          writeBuffer(static_cast<std::size_t>(chunk * instance.numOutputs())),
          feed{spec.read, spec.channels, spec.tailFrames + spec.compensateFrames},
          compensation(spec.compensateFrames),
          meter(instance.numOutputs()),
          automated(selectParams(spec.params, true)) {}

    // Runs every chunk; the plug-in is suspended again whatever happens.
    Result<Stats> run() {
        const auto started = std::chrono::steady_clock::now();
        // Plain values are set once at time 0 before resume; their single point ignores the time
        // anyway.
        applyParams(instance, selectParams(spec.params, false), 0.0);
        instance.resume(spec.precision);
        // Restarts the block sequence so each run starts from the pattern's first block.
        spec.pattern.restart();
        auto failure = runChunks();
        // Suspends before any failure is returned, and the wall time covers the failed runs too.
        instance.suspend();
        stats.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (failure) {
            return *failure;
        }
        // Only frames read from the input count here, not the silence fed after them.
        if (stats.framesRead == 0) {
            return Error{Failure::Input, "the input holds no audio frames"};
        }
        stats.outputChannels = instance.numOutputs();
        stats.peak = meter.peak;
        stats.nonFinite = meter.nonFinite;
        // RMS is taken over every frame written.
        stats.rms = meter.rms(stats.framesWritten);
        return stats;
    }

  private:
    // Until the input and the silence after it are done, or a failure.
    std::optional<Error> runChunks() {
        const std::int64_t expectedTotal = spec.expectedFrames + spec.tailFrames;
        for (;;) {
            // Cancellation is checked once per chunk, so a stop waits for the current chunk to
            // finish.
            if (spec.cancel && spec.cancel->load()) {
                return Error{Failure::Interrupted, "interrupted"};
            }
            const std::int64_t planned = planner.plan(spec.pattern, chunk, blocks);
            auto filled = fillChunk(feed, readBuffer.data(), planned);
            if (!filled) {
                return filled.error();
            }
            stats.framesRead += filled->read;
            if (filled->available == 0) {
                return std::nullopt;
            }
            auto kept = processChunk(filled->available);
            if (!kept) {
                return kept.error();
            }
            // Advanced after processing, so processBlock's time is position plus the block's
            // offset within the chunk.
            position += filled->available;
            if (auto failed =
                    writeChunk(spec.write, writeBuffer.data(), *kept, stats.framesWritten)) {
                return failed;
            }
            if (spec.progress) {
                // The total is raised to the frames done, so it never falls below them when the
                // input is longer than announced.
                spec.progress(stats.framesWritten, std::max(expectedTotal, stats.framesWritten));
            }
            if (feed.inputDone && feed.silenceLeft == 0) {
                return std::nullopt;
            }
        }
    }

    // Processes the planned blocks over the `available` frames of the read
    // buffer; answers the frames left in the write buffer after the drop.
    Result<std::int64_t> processChunk(std::int64_t available) {
        // The last block is cut to the frames available. With 100 compensated frames and a first
        // block of 512, drop gives 100, frames 100 to 511 are stored and kept becomes 412.
        std::int64_t offset = 0;
        std::int64_t kept = 0;
        for (const std::int32_t size : blocks) {
            if (offset >= available) {
                break;
            }
            const auto frames =
                static_cast<std::int32_t>(std::min<std::int64_t>(size, available - offset));
            if (!processBlock(offset, frames)) {
                return Error{Failure::Plugin, "the plug-in refused a block of " +
                                                  std::to_string(frames) + " frames"};
            }
            const std::int64_t dropped = compensation.drop(frames);
            const auto first = static_cast<std::size_t>(dropped);
            const auto end = static_cast<std::size_t>(frames);
            // Interleaved output goes after the frames kept so far, at kept × output channels.
            buffers.store(writeBuffer.data() + kept * instance.numOutputs(), first, end);
            meter.add(buffers.outputs, first, end);
            kept += frames - dropped;
            offset += frames;
        }
        return kept;
    }

    // One block at `offset` in the chunk: the automation at its start, then
    // the plug-in's call.
    bool processBlock(std::int64_t offset, std::int32_t frames) {
        buffers.load(readBuffer.data() + offset * spec.channels, spec.channels,
                     instance.numInputs(), static_cast<std::size_t>(frames));
        const std::int64_t at = position + offset;
        // Automation moves in steps, one value per block, taken at the block's first frame: frame
        // 22050 at 44100 Hz is 0.5 s.
        applyParams(instance, automated, static_cast<double>(at) / spec.sampleRate);
        if (spec.onBlock) {
            spec.onBlock(instance, at, frames);
        }
        return instance.process(buffers.inputs.data(), buffers.outputs.data(), frames);
    }

    host::PluginInstance& instance;
    Spec& spec;
    const std::int64_t chunk;  // frames read and written at a time
    ChannelBuffers<Sample> buffers;
    std::vector<double> readBuffer;   // chunk × input channels, interleaved
    std::vector<double> writeBuffer;  // chunk × output channels, interleaved
    std::vector<std::int32_t> blocks;
    ChunkPlanner planner;
    InputFeed feed;
    Compensation compensation;
    Meter meter;
    const std::vector<ParamBinding> automated;  // applied at every block start
    std::int64_t position = 0;                  // frames processed before the chunk
    Stats stats;
};

}  // namespace

Result<int> checkChannels(const host::PluginInstance& instance, int inputChannels) {
    if (instance.numOutputs() < 1) {
        return Error{Failure::Plugin, "the plug-in has no audio outputs"};
    }
    // More input channels than plug-in inputs are refused, fewer are accepted, and a mono input
    // needs at least one plug-in input.
    if (inputChannels > 1 && inputChannels > instance.numInputs()) {
        return Error{Failure::Input, "the input has " + std::to_string(inputChannels) +
                                         " channels but the plug-in takes " +
                                         std::to_string(instance.numInputs())};
    }
    if (inputChannels == 1 && instance.numInputs() < 1) {
        return Error{Failure::Input, "the plug-in takes no audio input"};
    }
    // The value 0 only marks success.
    return 0;
}

Result<Stats> render(host::PluginInstance& instance, Spec& spec) {
    auto channelCheck = checkChannels(instance, spec.channels);
    if (!channelCheck) {
        return channelCheck.error();
    }
    if (!instance.supports(spec.precision)) {
        return Error{Failure::Plugin, std::string("the plug-in cannot process in ") +
                                          precisionName(spec.precision) + " precision"};
    }
    // The block size only grows, never shrinks.
    if (spec.pattern.maxBlock() > instance.settings().blockSize) {
        instance.setBlockSize(spec.pattern.maxBlock());
    }
    if (spec.precision == host::Precision::Double) {
        return RenderRun<double>(instance, spec).run();
    }
    return RenderRun<float>(instance, spec).run();
}

}  // namespace kavro::render
