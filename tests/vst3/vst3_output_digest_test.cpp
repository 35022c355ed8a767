// The VST3 edition's output digests: the built module, loaded through its
// exported factory as a host loads it, renders the fixed cases of
// output_digest.h in 64-bit samples and must give the digests the VST 2.4
// edition's 64-bit Linux build gives, on every platform. The parameters
// arrive as hosts send them: with the first block of audio, or alone in a
// zero-sample call before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "output_digest.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_test_host.h"

using namespace kavro_test;
using kavro::vst3::kLengthId;
using kavro::vst3::kResultOk;
using kavro::vst3::kSpeedId;

namespace {

class Vst3OutputDigest : public Vst3ModuleTest {
  protected:
    DigestRender render(const DigestCase& c, bool withAudio) {
        Vst3Plugin plugin(factory, V3_SAMPLE_64);
        EXPECT_TRUE(plugin.ready());
        if (!plugin.ready()) {
            return {0, 0, false};
        }
        if (!withAudio) {
            EXPECT_EQ(plugin.set(kSpeedId, c.speed), kResultOk);
            EXPECT_EQ(plugin.set(kLengthId, c.length), kResultOk);
        }
        return renderDigest(c, [&](double** in, double** out, std::int32_t frames, bool first) {
            ParamChanges changes;
            if (withAudio && first) {
                changes.add(kSpeedId, {{0, c.speed}});
                changes.add(kLengthId, {{0, c.length}});
            }
            return plugin.process(in, out, frames, &changes) == kResultOk;
        });
    }
};

TEST_F(Vst3OutputDigest, OutputIsBitIdenticalToThe64BitLinuxBuildOfTheVst2Edition) {
    for (const bool withAudio : {true, false}) {
        SCOPED_TRACE(withAudio ? "parameters with the first block"
                               : "parameters in a zero-sample call");
        std::string actual;
        for (const DigestCase& c : kDigestCases) {
            const DigestRender result = render(c, withAudio);
            actual += digestRow(c, result.digest);
            EXPECT_TRUE(result.processed) << c.name;
            EXPECT_GT(result.sounding, kDigestFrames / 2) << c.name;
            EXPECT_EQ(result.digest, c.digest) << c.name;
        }
        if (HasFailure()) {
            std::printf("digests of this build:\n%s", actual.c_str());
        }
    }
}

}  // namespace
