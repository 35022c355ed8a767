// The parameter texts every edition shows and reads back, and the saved
// state of the editions that save one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "VarispeedEffect.h"
#include "param_state.h"
#include "varispeed_params.h"

namespace {

using kavro::kParamLength;
using kavro::kParamSpeed;

// The buffer is filled with 'x' first, so the text must end with its own terminator inside
// kParamTextBound + 1 bytes.
std::string display(std::int32_t index, float value) {
    char text[kavro::kParamTextBound + 1];
    std::memset(text, 'x', sizeof text);
    kavro::paramDisplay(index, value, text);
    return text;
}

// The VST 2.4 edition's own texts are the reference every edition matches.
TEST(ParamTexts, SameAsTheVstEditionShows) {
    // No host callback: the test only sets params and reads their texts.
    VarispeedEffect effect(nullptr);
    // In-range, tiny, just-below-1, negative, huge and NaN values, to compare the formatting at
    // every edge.
    const float values[] = {0.0f,
                            0.125f,
                            0.5f,
                            0.7f,
                            1.0f,
                            1e-7f,
                            0.99999994f,
                            -0.5f,
                            2.0f,
                            1e30f,
                            std::numeric_limits<float>::quiet_NaN()};
    for (const std::int32_t index : {kParamSpeed, kParamLength}) {
        for (const float value : values) {
            effect.setParameter(index, value);
            char shown[kParamTextBound + 1] = {};
            effect.getParamDisplay(index, shown);
            EXPECT_EQ(display(index, value), shown) << "param " << index << " value " << value;
            char label[kParamTextBound + 1] = {};
            effect.getParamLabel(index, label);
            EXPECT_STREQ(kavro::paramLabel(index), label);
        }
    }
}

// value is checked only when read is true.
struct TextCase {
    std::int32_t index;
    const char* text;
    bool read;
    float value;  // when read
};

TEST(ParamTexts, TextsReadBack) {
    // Going by these cases, length steps are 512 samples apart from 512 (step 0) to 33280 (step
    // 64). So 4608 = 512 + 8 × 512 reads as 8/64 = 0.125, and 4700 goes to the nearer 4608 rather
    // than 5120.
    const TextCase cases[] = {
        {kParamSpeed, "0.500000", true, 0.5f},
        {kParamSpeed, "1.000000", true, 1.0f},
        {kParamSpeed, " 0.25 ", true, 0.25f},
        {kParamSpeed, "+0.25", true, 0.25f},
        {kParamSpeed, "3", true, 1.0f},    // held at the top
        {kParamSpeed, "-1", true, 0.0f},   // and at the bottom
        {kParamSpeed, "0.5 x", false, 0},  // the label is " ", not "x"
        {kParamSpeed, "", false, 0},
        {kParamSpeed, "fast", false, 0},
        {kParamSpeed, "NaN", false, 0},
        {kParamSpeed, "Huge!", false, 0},
        {kParamSpeed, "0.5.5", false, 0},
        {kParamLength, "4608", true, 0.125f},
        {kParamLength, "4608 samples", true, 0.125f},
        {kParamLength, "512", true, 0.0f},
        {kParamLength, "33280", true, 1.0f},
        {kParamLength, "4700", true, 0.125f},  // the nearer step
        {kParamLength, "99999", true, 1.0f},
        {kParamLength, "0", true, 0.0f},
        {kParamLength, "samples", false, 0},
        {2, "0.5", false, 0},
    };
    for (const TextCase& c : cases) {
        // Preset to -7 so a refused text is shown to leave the output alone.
        float value = -7.0f;
        EXPECT_EQ(kavro::paramFromText(c.index, c.text, &value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -7.0f) << c.text;
    }
    float untouched = -7.0f;
    // A null text is refused without writing the output.
    EXPECT_FALSE(kavro::paramFromText(kParamSpeed, nullptr, &untouched));
    EXPECT_EQ(untouched, -7.0f);
}

// What a host shows, typed back, shows again the same: every LENGTH step and
// a sweep of SPEED values, 0.7 among them (its nearest float shows
// "0.699999").
TEST(ParamTexts, DisplayTypedBackShowsTheSameText) {
    // All 65 length steps, step/64 from 0 to 1.
    for (int step = 0; step <= 64; ++step) {
        const std::string shown = display(kParamLength, static_cast<float>(step) / 64.0f);
        float value = -1.0f;
        ASSERT_TRUE(kavro::paramFromText(kParamLength, shown.c_str(), &value)) << shown;
        EXPECT_EQ(display(kParamLength, value), shown);
    }
    // Speed in thousandths from 0 to 1: each shown text, parsed and shown again, must be
    // unchanged.
    for (int i = 0; i <= 1000; ++i) {
        const std::string typed = display(kParamSpeed, static_cast<float>(i) / 1000.0f);
        float value = -1.0f;
        ASSERT_TRUE(kavro::paramFromText(kParamSpeed, typed.c_str(), &value)) << typed;
        EXPECT_EQ(display(kParamSpeed, value), typed);
    }
    float value = -1.0f;
    // A typed "0.700000" must come back as "0.700000" too, not as the "0.699999" the nearest float
    // to 0.7 shows.
    ASSERT_TRUE(kavro::paramFromText(kParamSpeed, "0.700000", &value));
    EXPECT_EQ(display(kParamSpeed, value), "0.700000");
}

using Blob = std::array<unsigned char, kavro::kParamStateSize>;

// Writes into a zeroed array of kParamStateSize bytes.
Blob saved(float speed, float length) {
    Blob blob{};
    kavro::writeParamState(speed, length, blob.data());
    return blob;
}

// memcmp compares bits. A subnormal speed and the float just below 1 must survive as well.
TEST(ParamState, RoundTripsEveryBitOfTheValues) {
    for (const auto& [speed, length] :
         {std::pair{0.5f, 0.125f}, std::pair{0.0f, 1.0f}, std::pair{0x1p-140f, 0.99999994f}}) {
        float readSpeed = -1.0f;
        float readLength = -1.0f;
        const Blob blob = saved(speed, length);
        ASSERT_TRUE(kavro::readParamState(blob.data(), blob.size(), &readSpeed, &readLength));
        EXPECT_EQ(std::memcmp(&readSpeed, &speed, sizeof speed), 0);
        EXPECT_EQ(std::memcmp(&readLength, &length, sizeof length), 0);
    }
}

TEST(ParamState, FixedByteOrder) {
    // 0.5f is 0x3f000000 and 0.125f 0x3e000000, least significant byte first.
    const Blob expected = {'K', 'V', 'R', 'O', 1, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0, 0x3e};
    EXPECT_EQ(saved(0.5f, 0.125f), expected);
}

TEST(ParamState, BadStatesAreRefusedAndChangeNothing) {
    const Blob good = saved(0.5f, 0.25f);
    struct Case {
        const char* what;
        Blob blob;
        std::size_t size;
    };
    std::vector<Case> cases;
    // Every fifth size below the full one, from 0 bytes up.
    for (std::size_t size = 0; size < good.size(); size += 5) {
        cases.push_back({"short", good, size});
    }
    cases.push_back({"one byte short", good, good.size() - 1});
    Blob bad = good;
    bad[0] = 'X';
    cases.push_back({"magic", bad, bad.size()});
    bad = good;
    bad[4] = 2;
    cases.push_back({"newer version", bad, bad.size()});
    bad = good;
    // A version byte lower or higher than the 1 a save writes is refused.
    bad[4] = 0;
    cases.push_back({"version 0", bad, bad.size()});
    // Going by these refusals, speed must be a number in 0..1 and length must be finite and not
    // negative.
    cases.push_back({"speed NaN", saved(std::nanf(""), 0.25f), good.size()});
    cases.push_back({"speed above 1", saved(1.5f, 0.25f), good.size()});
    cases.push_back({"length negative", saved(0.5f, -0.25f), good.size()});
    cases.push_back({"length infinite", saved(0.5f, INFINITY), good.size()});
    for (const Case& c : cases) {
        // The -7 sentinels show that a refused read writes neither output.
        float speed = -7.0f;
        float length = -7.0f;
        EXPECT_FALSE(kavro::readParamState(c.blob.data(), c.size, &speed, &length)) << c.what;
        EXPECT_EQ(speed, -7.0f) << c.what;
        EXPECT_EQ(length, -7.0f) << c.what;
    }
}

}  // namespace
