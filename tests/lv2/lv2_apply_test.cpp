// End to end through a stock LV2 host: lv2apply runs a stereo WAV through the
// bundle found on LV2_PATH. At speed 1.0 the effect is a plain delay, so the
// output must be the input moved 257 frames later, bit for bit, with silence
// before it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Frames of silence the effect puts ahead of the input at speed 1.0.
constexpr std::int64_t kDelay = 257;
constexpr std::int64_t kFrames = 20000;

// Writes a 44100 Hz stereo float WAV; the frame count is half the sample count, and it succeeds
// only if every frame was written and the file closed cleanly.
bool writeWav(const std::string& path, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// Returns the interleaved samples and sets channels; a file that cannot be opened gives an empty
// vector and leaves channels as it was.
std::vector<float> readWav(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    channels = info.channels;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    return interleaved;
}

// Runs lv2apply over `in` with the speed control set to `speed` (as typed).
bool applySpeed(const std::string& in, const std::string& out, const std::string& speed) {
    // The environment, LV2_PATH and program come from build definitions joined as literals; paths
    // are single-quoted for the shell, and only exit status 0 counts as success.
    const std::string command = LV2APPLY_ENVIRONMENT "LV2_PATH='" KAVRO_LV2_PATH
                                                     "' '" LV2APPLY_PROGRAM "' -i '" +
                                in + "' -o '" + out + "' -c speed " + speed + " urn:quorla:kavro";
    return std::system(command.c_str()) == 0;
}

// A host's out-of-range speed plays as the nearest end of the range: never
// louder than SPEED 1.0.
TEST(Lv2Apply, OutOfRangeSpeedsPlayAsTheNearestEnd) {
    // Named after the process ID so concurrent runs use separate folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kavro_lv2clamp_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "in.wav").string();
    std::vector<float> input(static_cast<std::size_t>(kFrames * 2));
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
    }
    ASSERT_TRUE(writeWav(in, input));
    // Each out-of-range speed sits beside the in-range value it must sound exactly like: large
    // ones like 1, negative ones like 0.
    const struct {
        const char* given;
        const char* same;
    } cases[] = {{"1e30", "1"}, {"2", "1"}, {"-1", "0"}, {"-1e30", "0"}};
    for (const auto& c : cases) {
        // Both outputs are overwritten in each case, and the whole files are compared sample for
        // sample.
        const std::string given = (folder / "given.wav").string();
        const std::string same = (folder / "same.wav").string();
        ASSERT_TRUE(applySpeed(in, given, c.given)) << c.given;
        ASSERT_TRUE(applySpeed(in, same, c.same)) << c.same;
        int channels = 0;
        const std::vector<float> output = readWav(given, channels);
        ASSERT_EQ(output.size(), input.size()) << c.given;
        EXPECT_EQ(output, readWav(same, channels)) << "speed " << c.given << " vs " << c.same;
    }
    std::filesystem::remove_all(folder);
}

TEST(Lv2Apply, UnitySpeedDelaysTheInputBy257Frames) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kavro_lv2apply_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "out.wav").string();

    // Seeded noise, different in each channel; values exact in a float.
    std::vector<float> input(static_cast<std::size_t>(kFrames * 2));
    // A fixed seed makes the noise the same on every run.
    std::uint32_t state = 0x9e3779b9u;
    for (float& sample : input) {
        // Unsigned arithmetic wraps modulo 2^32, giving a deterministic linear congruential step.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits minus 2^23 span -2^23 to 2^23 - 1, and dividing by 2^24 maps them
        // exactly into [-0.5, 0.5), since a 24-bit integer over a power of two fits a float; 0
        // gives -0.5.
        sample =
            static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / 16777216.0f;
    }
    ASSERT_TRUE(writeWav(in, input));

    const std::string command = LV2APPLY_ENVIRONMENT "LV2_PATH='" KAVRO_LV2_PATH
                                                     "' '" LV2APPLY_PROGRAM "' -i '" +
                                in + "' -o '" + out + "' -c speed 1.0 urn:quorla:kavro";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int channels = 0;
    const std::vector<float> output = readWav(out, channels);
    // The folder goes before the assertions so a failing run leaves no files behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(output.size(), input.size());
    std::int64_t mismatches = 0;
    std::int64_t first = -1;
    for (std::int64_t frame = 0; frame < kFrames; ++frame) {
        for (std::int64_t channel = 0; channel < 2; ++channel) {
            // Frame 300, channel 1 must equal input frame 43, channel 1, at index 87; frames 0 to
            // 256 must be zero.
            const float expected =
                frame < kDelay ? 0.0f
                               : input[static_cast<std::size_t>((frame - kDelay) * 2 + channel)];
            if (output[static_cast<std::size_t>(frame * 2 + channel)] != expected) {
                mismatches += 1;
                // Only the earliest mismatching frame is kept for the message.
                first = first < 0 ? frame : first;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at frame " << first;
}

}  // namespace
