// Peak, RMS and non-finite counts of what the renderer writes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavro::render {

struct Meter {
    std::vector<double> peak;        // per channel, absolute
    std::vector<double> sumSquares;  // per channel, finite samples only
    std::int64_t nonFinite = 0;      // NaN or infinite samples

    explicit Meter(int channels)
        : peak(static_cast<std::size_t>(channels), 0.0),
          sumSquares(static_cast<std::size_t>(channels), 0.0) {}

    // Adds frames [first, end) of each output channel.
    template <class Sample>
    void add(const std::vector<Sample*>& outputs, std::size_t first, std::size_t end) {
        for (std::size_t channel = 0; channel < outputs.size(); ++channel) {
            if (!addFast(channel, outputs[channel], first, end)) {
                addCareful(channel, outputs[channel], first, end);
            }
        }
    }

    // The RMS of each channel over `frames` frames written.
    std::vector<double> rms(std::int64_t frames) const {
        std::vector<double> levels(sumSquares.size(), 0.0);
        for (std::size_t channel = 0; frames > 0 && channel < levels.size(); ++channel) {
            levels[channel] = std::sqrt(sumSquares[channel] / static_cast<double>(frames));
        }
        return levels;
    }

  private:
    // This runs on every sample: four independent sums and peaks, without a
    // test per sample. A non-finite sample makes the sum non-finite; then
    // nothing is added and the block is measured again, sample by sample.
    template <class Sample>
    bool addFast(std::size_t channel, const Sample* samples, std::size_t first, std::size_t end) {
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
        if (!std::isfinite(sum)) {
            return false;
        }
        peak[channel] = std::max({peak[channel], peaks[0], peaks[1], peaks[2], peaks[3]});
        sumSquares[channel] += sum;
        return true;
    }

    template <class Sample>
    void addCareful(std::size_t channel, const Sample* samples, std::size_t first,
                    std::size_t end) {
        double loudest = peak[channel];
        double careful = 0.0;
        for (std::size_t frame = first; frame < end; ++frame) {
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
};

}  // namespace kavro::render
