// The plug-in's side of one block in one sample type: a buffer per input and
// output channel, and the channel pointers handed to the plug-in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kavro::render {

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

}  // namespace kavro::render
