#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace kavro::render {

namespace {

// The plug-in's side of one block in one sample type: a buffer per input and
// output channel, and the channel pointers handed to the plug-in.
template <class Sample>
struct ChannelBuffers {
    std::vector<Sample> inputSamples;
    std::vector<Sample> outputSamples;
    std::vector<Sample*> inputs;
    std::vector<Sample*> outputs;

    ChannelBuffers(int inputCount, int outputCount, std::size_t blockFrames)
        : inputSamples(blockFrames * static_cast<std::size_t>(std::max(inputCount, 1))),
          outputSamples(blockFrames * static_cast<std::size_t>(outputCount)),
          inputs(static_cast<std::size_t>(std::max(inputCount, 1))),
          outputs(static_cast<std::size_t>(outputCount)) {
        for (std::size_t channel = 0; channel < inputs.size(); ++channel) {
            inputs[channel] = inputSamples.data() + channel * blockFrames;
        }
        for (std::size_t channel = 0; channel < outputs.size(); ++channel) {
            outputs[channel] = outputSamples.data() + channel * blockFrames;
        }
    }

    // Takes `frames` interleaved frames of `channels` channels: mono feeds
    // every input; otherwise channel by channel, surplus inputs silent.
    void load(const double* interleaved, int channels, int inputCount, std::size_t frames) {
        const auto stride = static_cast<std::size_t>(channels);
        for (int channel = 0; channel < inputCount; ++channel) {
            Sample* to = inputs[static_cast<std::size_t>(channel)];
            const int source = channels == 1 ? 0 : channel;
            if (source >= channels) {
                std::fill(to, to + frames, Sample(0));
                continue;
            }
            const double* from = interleaved + source;
            for (std::size_t frame = 0; frame < frames; ++frame) {
                to[frame] = static_cast<Sample>(from[frame * stride]);
            }
        }
        std::fill(outputSamples.begin(), outputSamples.end(), Sample(0));
    }

    // Puts output frames [first, end) into interleaved doubles.
    void store(double* interleaved, std::size_t first, std::size_t end) const {
        const std::size_t stride = outputs.size();
        for (std::size_t channel = 0; channel < stride; ++channel) {
            const Sample* from = outputs[channel] + first;
            double* to = interleaved + channel;
            for (std::size_t frame = 0; frame < end - first; ++frame) {
                to[frame * stride] = static_cast<double>(from[frame]);
            }
        }
    }
};

// Peak, RMS and non-finite counts of what was written.
struct Meter {
    std::vector<double> peak;
    std::vector<double> sumSquares;
    std::int64_t nonFinite = 0;

    explicit Meter(int channels)
        : peak(static_cast<std::size_t>(channels), 0.0),
          sumSquares(static_cast<std::size_t>(channels), 0.0) {}

    // Adds frames [first, end) of each output channel.
    template <class Sample>
    void add(const std::vector<Sample*>& outputs, std::size_t first, std::size_t end) {
        for (std::size_t channel = 0; channel < outputs.size(); ++channel) {
            const Sample* samples = outputs[channel];
            // This runs on every sample: four independent sums and peaks,
            // without a test per sample. A non-finite sample makes the sum
            // non-finite; then the block is measured again, sample by sample.
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            double peaks[4] = {0.0, 0.0, 0.0, 0.0};
            std::size_t frame = first;
            for (; frame + 4 <= end; frame += 4) {
                for (std::size_t lane = 0; lane < 4; ++lane) {
                    const auto v = static_cast<double>(samples[frame + lane]);
                    sums[lane] += v * v;
                    peaks[lane] = std::max(peaks[lane], std::abs(v));
                }
            }
            for (; frame < end; ++frame) {
                const auto v = static_cast<double>(samples[frame]);
                sums[0] += v * v;
                peaks[0] = std::max(peaks[0], std::abs(v));
            }
            const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
            if (std::isfinite(sum)) {
                peak[channel] = std::max({peak[channel], peaks[0], peaks[1], peaks[2], peaks[3]});
                sumSquares[channel] += sum;
                continue;
            }
            double loudest = peak[channel];
            double careful = 0.0;
            for (frame = first; frame < end; ++frame) {
                const auto v = static_cast<double>(samples[frame]);
                if (!std::isfinite(v)) {
                    ++nonFinite;
                    continue;
                }
                loudest = std::max(loudest, std::abs(v));
                careful += v * v;
            }
            peak[channel] = loudest;
            sumSquares[channel] += careful;
        }
    }
};

template <class Sample>
Result<Stats> renderIn(host::PluginInstance& instance, Spec& spec) {
    const int channels = spec.channels;
    const int inputCount = instance.numInputs();
    const int outputCount = instance.numOutputs();
    const std::int32_t maxBlock = spec.pattern.maxBlock();
    if (maxBlock > instance.settings().blockSize) {
        instance.setBlockSize(maxBlock);
    }
    const std::int64_t chunk = std::max<std::int64_t>(spec.chunkFrames, maxBlock);
    ChannelBuffers<Sample> buffers(inputCount, outputCount, static_cast<std::size_t>(maxBlock));
    std::vector<double> readBuffer(static_cast<std::size_t>(chunk * channels));
    std::vector<double> writeBuffer(static_cast<std::size_t>(chunk * outputCount));
    std::vector<std::int32_t> blocks;

    Stats stats;
    stats.outputChannels = outputCount;
    Meter meter(outputCount);

    // Plain values before the start; automation at every block start.
    for (const auto& binding : spec.params) {
        if (!binding.option.automated) {
            instance.setParameter(binding.index, binding.option.points[0].value);
        }
    }

    const auto started = std::chrono::steady_clock::now();
    instance.resume(spec.precision);
    spec.pattern.restart();
    bool inputDone = false;
    std::int64_t silenceLeft = spec.tailFrames + spec.compensateFrames;
    std::int64_t dropLeft = spec.compensateFrames;
    std::int64_t position = 0;  // frames processed
    const std::int64_t expectedTotal = spec.expectedFrames + spec.tailFrames;
    std::int32_t pending = 0;  // a block that did not fit the last chunk, or 0
    std::optional<Error> failure;

    while (!failure) {
        if (spec.cancel && spec.cancel->load()) {
            failure = Error{Failure::Interrupted, "interrupted"};
            break;
        }
        // Whole blocks of the pattern, as many as the chunk holds.
        blocks.clear();
        std::int64_t planned = 0;
        for (;;) {
            const std::int32_t size = pending > 0 ? pending : spec.pattern.next();
            pending = 0;
            if (planned + size > chunk) {
                pending = size;
                break;
            }
            blocks.push_back(size);
            planned += size;
        }
        // The input, then silence for the tail and the compensation.
        std::int64_t got = 0;
        while (!inputDone && got < planned) {
            auto read = spec.read(readBuffer.data() + got * channels, planned - got);
            if (!read) {
                failure = Error{Failure::Input, read.error().message};
                break;
            }
            if (*read == 0) {
                inputDone = true;
                break;
            }
            got += *read;
        }
        if (failure) {
            break;
        }
        stats.framesRead += got;
        std::int64_t available = got;
        if (inputDone && available < planned) {
            const std::int64_t silence = std::min(planned - available, silenceLeft);
            std::fill(readBuffer.begin() + available * channels,
                      readBuffer.begin() + (available + silence) * channels, 0.0);
            available += silence;
            silenceLeft -= silence;
        }
        if (available == 0) {
            break;
        }

        std::int64_t offset = 0;
        std::int64_t kept = 0;  // frames in the write buffer
        for (const std::int32_t size : blocks) {
            if (offset >= available) {
                break;
            }
            const auto frames =
                static_cast<std::int32_t>(std::min<std::int64_t>(size, available - offset));
            buffers.load(readBuffer.data() + offset * channels, channels, inputCount,
                         static_cast<std::size_t>(frames));
            const std::int64_t at = position + offset;
            const double seconds = static_cast<double>(at) / spec.sampleRate;
            for (const auto& binding : spec.params) {
                if (binding.option.automated) {
                    instance.setParameter(binding.index, binding.option.valueAt(seconds));
                }
            }
            if (spec.onBlock) {
                spec.onBlock(instance, at, frames);
            }
            if (!instance.process(buffers.inputs.data(), buffers.outputs.data(), frames)) {
                failure = Error{Failure::Plugin, "the plug-in refused a block of " +
                                                     std::to_string(frames) + " frames"};
                break;
            }
            // Frames still owed to the compensation are dropped here.
            const std::int64_t dropped = std::min<std::int64_t>(dropLeft, frames);
            dropLeft -= dropped;
            const auto first = static_cast<std::size_t>(dropped);
            const auto end = static_cast<std::size_t>(frames);
            buffers.store(writeBuffer.data() + kept * outputCount, first, end);
            meter.add(buffers.outputs, first, end);
            kept += frames - dropped;
            offset += frames;
        }
        if (failure) {
            break;
        }
        position += available;

        if (kept > 0) {
            auto written = spec.write(writeBuffer.data(), kept);
            if (!written) {
                failure = written.error();
                break;
            }
            stats.framesWritten += *written;
            if (*written != kept) {
                failure = Error{Failure::Output, "the output took " + std::to_string(*written) +
                                                     " of " + std::to_string(kept) + " frames"};
                break;
            }
        }
        if (spec.progress) {
            spec.progress(stats.framesWritten, std::max(expectedTotal, stats.framesWritten));
        }
        if (inputDone && silenceLeft == 0) {
            break;
        }
    }
    instance.suspend();
    stats.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failure) {
        return *failure;
    }
    if (stats.framesRead == 0) {
        return Error{Failure::Input, "the input holds no audio frames"};
    }
    stats.peak = meter.peak;
    stats.nonFinite = meter.nonFinite;
    stats.rms.resize(static_cast<std::size_t>(outputCount));
    for (std::size_t channel = 0; channel < stats.rms.size(); ++channel) {
        stats.rms[channel] =
            stats.framesWritten
                ? std::sqrt(meter.sumSquares[channel] / static_cast<double>(stats.framesWritten))
                : 0.0;
    }
    return stats;
}

}  // namespace

Result<int> checkChannels(const host::PluginInstance& instance, int inputChannels) {
    if (instance.numOutputs() < 1) {
        return Error{Failure::Plugin, "the plug-in has no audio outputs"};
    }
    if (inputChannels > 1 && inputChannels > instance.numInputs()) {
        return Error{Failure::Input, "the input has " + std::to_string(inputChannels) +
                                         " channels but the plug-in takes " +
                                         std::to_string(instance.numInputs())};
    }
    if (inputChannels == 1 && instance.numInputs() < 1) {
        return Error{Failure::Input, "the plug-in takes no audio input"};
    }
    return 0;
}

Result<Stats> render(host::PluginInstance& instance, Spec& spec) {
    auto channelCheck = checkChannels(instance, spec.channels);
    if (!channelCheck) {
        return channelCheck.error();
    }
    if (!instance.supports(spec.precision)) {
        return Error{Failure::Plugin,
                     std::string("the plug-in cannot process in ") +
                         (spec.precision == host::Precision::Double ? "double" : "single") +
                         " precision"};
    }
    if (spec.precision == host::Precision::Double) {
        return renderIn<double>(instance, spec);
    }
    return renderIn<float>(instance, spec);
}

}  // namespace kavro::render
