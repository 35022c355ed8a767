// The VST3 edition's output on every platform, bit for bit: Kavro.vst3's
// module, loaded through its exported factory as a host loads it (LoadLibrary
// under wine in the Windows builds), renders the fixed cases in 64-bit
// buffers, and each digest must be the one the VST 2.4 edition's
// processDoubleReplacing gives on 64-bit Linux. The parameters arrive as
// hosts send them: as queues with the first block of audio, or alone in a
// zero-sample call before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "digest_cases.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_test_host.h"

using namespace kavro_test;
using namespace kavro_test::digest;
using kavro::vst3::kLengthId;
using kavro::vst3::kResultOk;
using kavro::vst3::kSpeedId;

namespace {

std::uint64_t render(v3_plugin_factory** factory, const Case& c, bool withAudio) {
    std::vector<double> in[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    makeInput(in[0], in[1]);
    std::vector<double> out[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    Vst3Plugin kavro(factory, V3_SAMPLE_64);
    EXPECT_TRUE(kavro.ready());
    if (!kavro.ready()) {
        return 0;
    }
    ParamChanges changes;
    if (withAudio) {
        changes.add(kSpeedId, {{0, c.speed}});
        changes.add(kLengthId, {{0, c.length}});
    } else {
        EXPECT_EQ(kavro.set(kSpeedId, c.speed), kResultOk);
        EXPECT_EQ(kavro.set(kLengthId, c.length), kResultOk);
    }
    std::size_t pattern = 0;
    for (std::int32_t start = 0; start < kFrames;) {
        std::int32_t n = c.block != 0 ? c.block : kIrregular[pattern++ % std::size(kIrregular)];
        n = std::min(n, kFrames - start);
        double* inputs[] = {in[0].data() + start, in[1].data() + start};
        double* outputs[] = {out[0].data() + start, out[1].data() + start};
        EXPECT_EQ(kavro.process(inputs, outputs, n, &changes), kResultOk);
        changes.clear();
        start += n;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        hash = fnv1a(fnv1a(hash, out[0][i]), out[1][i]);
    }
    return hash;
}

using Vst3Digest = Vst3ModuleTest;

TEST_F(Vst3Digest, OutputIsBitIdenticalToTheVstEditionOn64BitLinux) {
    for (const bool withAudio : {true, false}) {
        SCOPED_TRACE(withAudio ? "parameters with the first block"
                               : "parameters in a zero-sample call");
        for (const Case& c : kCases) {
            const std::uint64_t digest = render(factory, c, withAudio);
            EXPECT_EQ(digest, c.digest) << c.name << ": 0x" << std::hex << digest;
        }
    }
}

}  // namespace
