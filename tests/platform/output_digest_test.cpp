// Bit-identical output on every platform: the built module, loaded through the
// host library, renders a fixed input and the digest of every output bit must
// equal the one the 64-bit Linux build gives. A 32-bit build doing its
// arithmetic in x87 registers (extended precision) rounds read positions and
// products differently and fails here, as does any compiler or library
// difference that reaches the samples.
//
// The input is made from integers only (no sin or exp, whose last bits differ
// between C libraries). If the effect's output changes on purpose, the failure
// message gives the new digests: take them from the 64-bit Linux build.
//
// The module runs the processor chosen for this CPU; the same renders through
// every processor this CPU can run (forced, on a bare state) must give the
// same digests, so a kernel the dispatcher would not pick here is held to
// them too.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "digest_cases.h"
#include "varispeed_processing.h"
#include "varispeed_state.h"
#include "vst2_instance.h"

using namespace kavro::host;
using namespace kavro_test::digest;

namespace {

// Renders the case with one call of `process(inputs, outputs, frames)` per
// block and answers the digest of every output bit.
template <class Process>
std::uint64_t renderWith(const Case& c, const std::vector<double>& left,
                         const std::vector<double>& right, Process&& process) {
    std::vector<double> in[2] = {left, right};
    std::vector<double> out[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    std::size_t pattern = 0;
    for (std::int32_t start = 0; start < kFrames;) {
        std::int32_t n = c.block ? c.block : kIrregular[pattern++ % std::size(kIrregular)];
        if (n > kFrames - start) {
            n = kFrames - start;
        }
        double* inputs[] = {in[0].data() + start, in[1].data() + start};
        double* outputs[] = {out[0].data() + start, out[1].data() + start};
        EXPECT_TRUE(process(inputs, outputs, n));
        start += n;
    }
    // A silent render would make a worthless reference.
    std::int32_t sounding = 0;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        sounding += out[0][i] != 0.0 && out[1][i] != 0.0;
    }
    EXPECT_GT(sounding, kFrames / 2) << c.name;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        hash = fnv1a(fnv1a(hash, out[0][i]), out[1][i]);
    }
    return hash;
}

// Through the built module, as a host runs it.
std::uint64_t render(const Case& c, const std::vector<double>& left,
                     const std::vector<double>& right) {
    Settings settings;
    settings.sampleRate = 44100.0;
    settings.blockSize = 1024;
    auto created = Vst2Instance::create(KAVRO_PLUGIN_PATH, settings);
    EXPECT_TRUE(created.ok()) << created.error().message;
    if (!created.ok()) {
        return 0;
    }
    Vst2Instance& kavro = *created;
    kavro.setParameter(0, c.speed);
    kavro.setParameter(1, c.length);
    kavro.resume(Precision::Double);
    return renderWith(c, left, right, [&](double** inputs, double** outputs, std::int32_t n) {
        return kavro.process(inputs, outputs, n);
    });
}

// Through one processor on a bare state.
std::uint64_t renderWith(const kavro::VarispeedProcessor& processor, const Case& c,
                         const std::vector<double>& left, const std::vector<double>& right) {
    auto state = std::make_unique<kavro::VarispeedState>();
    EXPECT_TRUE(state->ringsAllocated());
    state->speed.store(c.speed);
    state->length.store(c.length);
    return renderWith(c, left, right, [&](double** inputs, double** outputs, std::int32_t n) {
        processor.process(*state, inputs, outputs, n);
        return true;
    });
}

}  // namespace

TEST(Platform, OutputIsBitIdenticalToThe64BitLinuxBuild) {
    std::vector<double> left(kFrames), right(kFrames);
    makeInput(left, right);
    std::string actual;
    for (const Case& c : kCases) {
        const std::uint64_t digest = render(c, left, right);
        char line[96];
        std::snprintf(line, sizeof line, "    {\"%s\", ..., 0x%016" PRIx64 "ull},\n", c.name,
                      digest);
        actual += line;
        EXPECT_EQ(digest, c.digest) << c.name;
    }
    // The whole table once, for a deliberate change of the output.
    if (HasFailure()) {
        std::printf("digests of this build:\n%s", actual.c_str());
    }
}

TEST(Platform, EveryProcessorGivesTheSameDigests) {
    std::vector<double> left(kFrames), right(kFrames);
    makeInput(left, right);
    ASSERT_FALSE(kavro::runnableVarispeedProcessors().empty());
    for (const kavro::VarispeedProcessor& processor : kavro::runnableVarispeedProcessors()) {
        for (const Case& c : kCases) {
            EXPECT_EQ(renderWith(processor, c, left, right), c.digest)
                << processor.name << ", " << c.name;
        }
    }
}

// The unity row is not only recorded: at SPEED 1 the output is the input
// delayed by 257 frames (silence before), so its digest follows from the input.
TEST(Platform, UnityDigestIsThatOfTheInputDelayedBy257Frames) {
    const Case& unity = kCases[0];
    ASSERT_STREQ(unity.name, "unity");
    ASSERT_EQ(unity.speed, 1.0f);
    std::vector<double> left(kFrames), right(kFrames);
    makeInput(left, right);
    constexpr std::int32_t kDelay = 257;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        const double l = i < kDelay ? 0.0 : left[i - kDelay];
        const double r = i < kDelay ? 0.0 : right[i - kDelay];
        hash = fnv1a(fnv1a(hash, l), r);
    }
    EXPECT_EQ(hash, unity.digest);
}
