// The built LV2 module under a host's abuse: seeded random sequences of
// connect_port (separate, in-place, null and unconnected buffers), run (empty,
// short, long, longer than the ring), control values (in range, out of range,
// not finite) and deactivate/activate. Every buffer sits between canaries that
// must survive, inputs must stay as they were, and the output must be finite
// whenever the speed is a finite value a host might really send.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lv2_module.h"

namespace {

constexpr float kCanary = -12345.678f;
constexpr std::size_t kGuard = 16;
constexpr std::uint32_t kMaxFrames = 50000;  // more than the 44100-slot ring

// A channel buffer whose block of `frames` ends right before the trailing
// canaries; everything around the block is canary, so a write one sample
// before or after it shows.
struct Guarded {
    Guarded() : storage(kMaxFrames + 2 * kGuard, kCanary) {}
    float* block(std::uint32_t frames) {
        std::fill(storage.begin(), storage.end(), kCanary);
        blockStart = kGuard + (kMaxFrames - frames);
        blockFrames = frames;
        return storage.data() + blockStart;
    }
    bool canariesIntact() const {
        for (std::size_t i = 0; i < storage.size(); ++i) {
            const bool inBlock = i >= blockStart && i < blockStart + blockFrames;
            if (!inBlock && std::memcmp(&storage[i], &kCanary, sizeof(float)) != 0) {
                return false;
            }
        }
        return true;
    }
    std::vector<float> storage;
    std::size_t blockStart = kGuard;
    std::size_t blockFrames = 0;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kControlValues[] = {0.0f, 0.125f, 0.5f,  0.9f,  1.0f,   -0.5f,    1.5f,   2.0f,
                                kNaN, kInf,   -kInf, 1e30f, -1e30f, 44100.0f, 1e-40f, -0.0f};
const std::uint32_t kFrameChoices[] = {0, 1, 2, 31, 64, 256, 512, 1000, 4096, kMaxFrames};

class Lv2Torture : public kavro_test::Lv2ModuleTest<::testing::TestWithParam<std::uint32_t>> {};

TEST_P(Lv2Torture, RandomHostSequencesKeepBuffersAndOutputSound) {
    std::mt19937 random(GetParam());
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle instance =
        descriptor->instantiate(descriptor, 48000.0, KAVRO_LV2_BUNDLE "/", features);
    ASSERT_NE(instance, nullptr);

    Guarded in[2], out[2];
    std::vector<float> source(kMaxFrames);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    }
    float speed = 1.0f;
    float length = 0.125f;
    float latency = 0.0f;
    descriptor->connect_port(instance, 4, &speed);
    descriptor->connect_port(instance, 5, &length);
    descriptor->connect_port(instance, 6, &latency);
    descriptor->activate(instance);

    for (int step = 0; step < 300; ++step) {
        switch (pick(6)) {
            case 0:
                speed = kControlValues[pick(std::size(kControlValues))];
                break;
            case 1:
                length = kControlValues[pick(std::size(kControlValues))];
                break;
            case 2:
                descriptor->deactivate(instance);
                descriptor->activate(instance);
                break;
            case 3:
                // Unconnected latency, then connected again: both are allowed.
                descriptor->connect_port(instance, 6, pick(2) == 0 ? nullptr : &latency);
                break;
            default: {
                const std::uint32_t frames = kFrameChoices[pick(std::size(kFrameChoices))];
                const bool inPlace = pick(2) == 0;
                const bool nullAudio = pick(16) == 0;
                float* inBlock[2] = {in[0].block(frames), in[1].block(frames)};
                float* outBlock[2] = {out[0].block(frames), out[1].block(frames)};
                for (int c = 0; c < 2; ++c) {
                    std::copy_n(source.begin(), frames, inBlock[c]);
                    descriptor->connect_port(instance, static_cast<std::uint32_t>(c),
                                             nullAudio ? nullptr : inBlock[c]);
                    descriptor->connect_port(instance, static_cast<std::uint32_t>(2 + c),
                                             inPlace ? inBlock[c] : outBlock[c]);
                }
                descriptor->run(instance, frames);
                for (int c = 0; c < 2; ++c) {
                    ASSERT_TRUE(in[c].canariesIntact()) << "step " << step;
                    ASSERT_TRUE(out[c].canariesIntact()) << "step " << step;
                    if (!inPlace) {
                        ASSERT_EQ(std::memcmp(inBlock[c], source.data(), frames * sizeof(float)), 0)
                            << "input written, step " << step;
                    }
                    const float* result = inPlace ? inBlock[c] : outBlock[c];
                    const bool saneSpeed = std::isfinite(speed) && std::fabs(speed) <= 2.0f;
                    for (std::uint32_t i = 0; saneSpeed && !nullAudio && i < frames; ++i) {
                        ASSERT_TRUE(std::isfinite(result[i]))
                            << "step " << step << " frame " << i << " speed " << speed;
                    }
                }
                break;
            }
        }
    }
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Lv2Torture, ::testing::Range(1u, 21u));

}  // namespace
