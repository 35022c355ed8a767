// The CLAP edition's saved state through the host's streams: a round trip
// into a fresh instance gives the same output, streams that move a few bytes
// per call are followed to the end, and every kind of bad state is refused
// with both params left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "clap_test_host.h"

using kavro_test::ClapInstance;
using kavro_test::EventList;

namespace {

// A host's stream over a byte vector that moves at most `step` bytes per
// call; `failAt` makes the call that would pass that offset fail (-1).
struct MemoryStream {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t step = 1;
    std::size_t failAt = SIZE_MAX;
    bool writesNothing = false;

    static MemoryStream& of(const void* ctx) {
        return *static_cast<MemoryStream*>(const_cast<void*>(ctx));
    }
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* data, std::uint64_t size) {
                           MemoryStream& m = of(s->ctx);
                           const std::size_t n = std::min<std::size_t>(m.step, size);
                           if (m.bytes.size() + n > m.failAt) {
                               return std::int64_t{-1};
                           }
                           if (m.writesNothing) {
                               return std::int64_t{0};
                           }
                           const auto* p = static_cast<const std::uint8_t*>(data);
                           m.bytes.insert(m.bytes.end(), p, p + n);
                           return static_cast<std::int64_t>(n);
                       }};
    clap_istream_t in{this, [](const clap_istream_t* s, void* data, std::uint64_t size) {
                          MemoryStream& m = of(s->ctx);
                          const std::size_t n =
                              std::min<std::size_t>({m.step, static_cast<std::size_t>(size),
                                                     m.bytes.size() - m.position});
                          if (m.position + n > m.failAt) {
                              return std::int64_t{-1};
                          }
                          if (n > 0) {  // an empty vector's data() may be null
                              std::memcpy(data, m.bytes.data() + m.position, n);
                          }
                          m.position += n;
                          return static_cast<std::int64_t>(n);
                      }};
};

std::vector<float> renderShort(ClapInstance& kavro) {
    constexpr std::uint32_t kFrames = 4096;
    std::vector<float> left(kFrames), right(kFrames), out(std::size_t{2} * kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        left[i] = static_cast<float>((i * 37u) % 101u) / 50.0f - 1.0f;
        right[i] = static_cast<float>((i * 53u) % 89u) / 44.0f - 1.0f;
    }
    EventList none;
    for (std::uint32_t done = 0; done < kFrames; done += 128) {
        float* in[2] = {left.data() + done, right.data() + done};
        float* o[2] = {out.data() + done, out.data() + kFrames + done};
        EXPECT_EQ(kavro.process(in, o, 128, none), CLAP_PROCESS_CONTINUE);
    }
    return out;
}

class ClapState : public kavro_test::ClapModuleTest<> {};

TEST_F(ClapState, RoundTripIntoAFreshInstanceGivesTheSameOutput) {
    ClapInstance saved(factory);
    ASSERT_TRUE(saved.valid());
    saved.set(0.3f, 0.04f);
    MemoryStream stream;
    stream.step = 1;  // one byte per write: the save must loop
    ASSERT_TRUE(saved.state->save(saved.plugin, &stream.out));
    EXPECT_FALSE(stream.bytes.empty());

    ClapInstance loaded(factory);
    ASSERT_TRUE(loaded.valid());
    stream.step = 3;  // three bytes per read: the load must loop
    ASSERT_TRUE(loaded.state->load(loaded.plugin, &stream.in));
    EXPECT_EQ(loaded.value(0), saved.value(0));
    EXPECT_EQ(loaded.value(1), saved.value(1));

    saved.activate();
    loaded.activate();
    const std::vector<float> expected = renderShort(saved);
    const std::vector<float> actual = renderShort(loaded);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }));
    // Against the defaults' output, or the comparison above proves little.
    ClapInstance defaults(factory);
    defaults.activate();
    EXPECT_NE(renderShort(defaults), expected);
}

TEST_F(ClapState, SaveReportsAStreamThatFailsOrTakesNothing) {
    ClapInstance kavro(factory);
    ASSERT_TRUE(kavro.valid());
    MemoryStream failing;
    failing.failAt = 5;
    EXPECT_FALSE(kavro.state->save(kavro.plugin, &failing.out));
    MemoryStream stuck;  // would loop forever if 0 were taken as progress
    stuck.writesNothing = true;
    EXPECT_FALSE(kavro.state->save(kavro.plugin, &stuck.out));
}

// Every bad state is refused and changes nothing.
TEST_F(ClapState, RefusesEveryBadStateAndKeepsItsParams) {
    ClapInstance source(factory);
    ASSERT_TRUE(source.valid());
    source.set(0.75f, 0.5f);
    MemoryStream good;
    good.step = 64;
    ASSERT_TRUE(source.state->save(source.plugin, &good.out));
    const std::vector<std::uint8_t> valid = good.bytes;
    ASSERT_EQ(valid.size(), 16u);

    auto withFloat = [&](std::size_t offset, float value) {
        std::vector<std::uint8_t> bytes = valid;
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        return bytes;
    };
    auto with = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t failAt;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bad bad[] = {
        {"empty", {}, SIZE_MAX},
        {"truncated", {valid.begin(), valid.end() - 1}, SIZE_MAX},
        {"only the magic", {valid.begin(), valid.begin() + 4}, SIZE_MAX},
        {"garbage", std::vector<std::uint8_t>(16, 0xA5), SIZE_MAX},
        {"other magic", with(0, 'X'), SIZE_MAX},
        {"newer version", with(4, 2), SIZE_MAX},
        {"speed NaN", withFloat(8, nan), SIZE_MAX},
        {"speed above 1", withFloat(8, 1.5f), SIZE_MAX},
        {"length below 0", withFloat(12, -0.25f), SIZE_MAX},
        {"length infinite", withFloat(12, std::numeric_limits<float>::infinity()), SIZE_MAX},
        {"stream fails half-way", valid, 8},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ClapInstance kavro(factory);
        ASSERT_TRUE(kavro.valid());
        kavro.set(0.2f, 0.9f);
        MemoryStream stream;
        stream.bytes = b.bytes;
        stream.step = 5;
        stream.failAt = b.failAt;
        EXPECT_FALSE(kavro.state->load(kavro.plugin, &stream.in));
        EXPECT_EQ(kavro.value(0), 0.2f);
        EXPECT_EQ(kavro.value(1), 0.9f);
    }
    // The same instance takes the good state, so the refusals above are the bytes'.
    ClapInstance kavro(factory);
    MemoryStream stream;
    stream.bytes = valid;
    ASSERT_TRUE(kavro.state->load(kavro.plugin, &stream.in));
    EXPECT_EQ(kavro.value(0), 0.75f);
    EXPECT_EQ(kavro.value(1), 0.5f);
}

}  // namespace
