// Bit-identical output on every platform: the built module, loaded through the
// host library, renders the fixed input of output_digest.h and the digest of
// every output bit must equal the one the 64-bit Linux build gives. A 32-bit
// build doing its arithmetic in x87 registers (extended precision) rounds read
// positions and products differently and fails here, as does any compiler or
// library difference that reaches the samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_digest.h"
#include "vst2_instance.h"

using namespace kavro::host;
using namespace kavro_test;

namespace {

DigestRender render(const DigestCase& c) {
    Settings settings;
    settings.sampleRate = 44100.0;
    settings.blockSize = kDigestBlockLimit;
    auto created = Vst2Instance::create(KAVRO_PLUGIN_PATH, settings);
    EXPECT_TRUE(created.ok()) << created.error().message;
    if (!created.ok()) {
        return {0, 0, false};
    }
    Vst2Instance& kavro = *created;
    kavro.setParameter(0, c.speed);
    kavro.setParameter(1, c.length);
    kavro.resume(Precision::Double);
    return renderDigest(c, [&](double** inputs, double** outputs, std::int32_t frames, bool) {
        return kavro.process(inputs, outputs, frames);
    });
}

}  // namespace

TEST(Platform, OutputIsBitIdenticalToThe64BitLinuxBuild) {
    std::string actual;
    for (const DigestCase& c : kDigestCases) {
        const DigestRender result = render(c);
        actual += digestRow(c, result.digest);
        EXPECT_TRUE(result.processed) << c.name;
        // A silent render would make a worthless reference.
        EXPECT_GT(result.sounding, kDigestFrames / 2) << c.name;
        EXPECT_EQ(result.digest, c.digest) << c.name;
    }
    // The whole table once, for a deliberate change of the output.
    if (HasFailure()) {
        std::printf("digests of this build:\n%s", actual.c_str());
    }
}

// The unity row is not only recorded: at SPEED 1 the output is the input
// delayed by 257 frames (silence before), so its digest follows from the input.
TEST(Platform, UnityDigestIsThatOfTheInputDelayedBy257Frames) {
    const DigestCase& unity = kDigestCases[0];
    ASSERT_STREQ(unity.name, "unity");
    ASSERT_EQ(unity.speed, 1.0f);
    std::vector<double> left, right;
    makeDigestInput(left, right);
    constexpr std::int32_t kDelay = 257;
    std::uint64_t hash = kDigestStart;
    for (std::int32_t i = 0; i < kDigestFrames; ++i) {
        const double l = i < kDelay ? 0.0 : left[i - kDelay];
        const double r = i < kDelay ? 0.0 : right[i - kDelay];
        hash = fnv1a(fnv1a(hash, l), r);
    }
    EXPECT_EQ(hash, unity.digest);
}
