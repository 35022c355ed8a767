// The CLAP edition's output on every platform, bit for bit: Kavro.clap,
// loaded through clap_entry as a host loads it (dlopen, or LoadLibrary under
// wine in the Windows builds), renders the fixed cases in 64-bit buffers with
// its params set by events, and each digest must be the one the VST 2.4
// edition's processDoubleReplacing gives on 64-bit Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <iterator>
#include <vector>

#include "clap_test_host.h"
#include "digest_cases.h"

using kavro_test::ClapInstance;
using kavro_test::EventList;
using namespace kavro_test::digest;

namespace {

std::uint64_t render(const clap_plugin_factory_t* factory, const Case& c) {
    std::vector<double> in[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    makeInput(in[0], in[1]);
    std::vector<double> out[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    ClapInstance kavro(factory);
    EXPECT_TRUE(kavro.valid());
    if (!kavro.valid()) {
        return 0;
    }
    kavro.activate(1024);
    EventList events;
    events.add(0, c.speed);
    events.add(1, c.length);
    std::size_t pattern = 0;
    for (std::int32_t start = 0; start < kFrames;) {
        std::int32_t n = c.block != 0 ? c.block : kIrregular[pattern++ % std::size(kIrregular)];
        n = std::min(n, kFrames - start);
        double* inputs[] = {in[0].data() + start, in[1].data() + start};
        double* outputs[] = {out[0].data() + start, out[1].data() + start};
        EXPECT_EQ(kavro.process(inputs, outputs, static_cast<std::uint32_t>(n), events),
                  CLAP_PROCESS_CONTINUE);
        events.clear();
        start += n;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        hash = fnv1a(fnv1a(hash, out[0][i]), out[1][i]);
    }
    return hash;
}

using ClapDigest = kavro_test::ClapModuleTest<>;

TEST_F(ClapDigest, OutputIsBitIdenticalToTheVstEditionOn64BitLinux) {
    for (const Case& c : kCases) {
        EXPECT_EQ(render(factory, c), c.digest)
            << c.name << ": 0x" << std::hex << render(factory, c);
    }
}

}  // namespace
