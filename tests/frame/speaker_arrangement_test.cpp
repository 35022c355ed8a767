// Speaker arrangement blocks, including the guards against unsafe counts and locations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "EffectExtended.h"
#include "extended_test_support.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using kavro_test::PlainEffect;

namespace {

// Every byte of the block but numChannels must be zero.
void expectZeroFilled(const VstSpeakerArrangement* block, std::int32_t numChannels) {
    // A block is an 8-byte header (type, then numChannels) followed by 112 bytes per speaker. For
    // 3 channels that is 8 + 336 = 344 bytes. Bytes 4 to 7 hold numChannels and are skipped.
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    const std::size_t size = 8 + 112 * static_cast<std::size_t>(numChannels);
    for (std::size_t i = 0; i < size; ++i) {
        if (i >= 4 && i < 8) {
            continue;
        }
        ASSERT_EQ(bytes[i], 0u) << "byte " << i;
    }
}

// glibc may hand out more than was asked for, hence the greater-or-equal check. Elsewhere the size
// is not checked.
void expectBlockSize(VstSpeakerArrangement* block, std::size_t size) {
#if defined(__GLIBC__)
    EXPECT_GE(malloc_usable_size(block), size);
#else
    (void)block;
    (void)size;
#endif
}

// Each speaker gets different floats, a 64-character name with no terminator, and future bytes
// that depend on the byte index and the type, so a swapped or partial copy shows.
VstSpeakerProperties speaker(char fill, std::int32_t type, float base) {
    VstSpeakerProperties s;
    std::memset(&s, 0, sizeof s);
    s.azimuth = base;
    s.elevation = base + 1;
    s.radius = base + 2;
    s.reserved = base + 3;
    std::memset(s.name, fill, sizeof s.name);  // 64 characters, no terminator
    s.type = type;
    for (std::size_t i = 0; i < sizeof s.future; ++i) {
        s.future[i] = static_cast<char>(0x80 + i + static_cast<std::size_t>(type));
    }
    return s;
}

void expectCopied(const VstSpeakerProperties& to, const VstSpeakerProperties& from) {
    EXPECT_EQ(to.azimuth, from.azimuth);
    EXPECT_EQ(to.elevation, from.elevation);
    EXPECT_EQ(to.radius, from.radius);
    EXPECT_EQ(to.reserved, from.reserved);
    EXPECT_EQ(to.type, from.type);
    EXPECT_EQ(std::memcmp(to.future, from.future, sizeof to.future), 0);
    // The name counts only up to the first NUL within 63 characters, and every byte after it must
    // be zero. For example, 64 'a's give a length of 63, so name[63] must be '\0'.
    const std::size_t length = strnlen(from.name, 63);
    EXPECT_EQ(std::memcmp(to.name, from.name, length), 0);
    for (std::size_t i = length; i < 64; ++i) {
        EXPECT_EQ(to.name[i], '\0') << i;
    }
}

TEST(SpeakerArrangement, AllocateZeroChannels) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    // Zero channels still yields a header-only block of 8 bytes rather than null.
    ASSERT_TRUE(effect.allocateArrangement(&block, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, 0);
    EXPECT_EQ(block->numChannels, 0);
    expectBlockSize(block, 8);
    EXPECT_TRUE(effect.deallocateArrangement(&block));
    EXPECT_EQ(block, nullptr);
}

TEST(SpeakerArrangement, AllocateThreeReplacesTheHeldBlock) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 1));
    block->type = 77;
    // The held block's type of 77 must not survive, because the new block has to be zero-filled.
    ASSERT_TRUE(effect.allocateArrangement(&block, 3));  // the old one released (ASan: no leak)
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->numChannels, 3);
    // 8 + 3 × 112 = 344 bytes.
    expectBlockSize(block, 344);
    expectZeroFilled(block, 3);
    effect.deallocateArrangement(&block);
}

TEST(SpeakerArrangement, DeallocateNullLocationOrEmpty) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    // Deallocating a null block, or passing no location, counts as success.
    EXPECT_TRUE(effect.deallocateArrangement(&block));
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(effect.deallocateArrangement(nullptr));
}

TEST(SpeakerArrangement, NegativeCountFailsWithTheLocationNull) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    EXPECT_FALSE(effect.allocateArrangement(&block, -1));
    EXPECT_EQ(block, nullptr);
    ASSERT_TRUE(effect.allocateArrangement(&block, 2));
    // A failing count still releases the held block and nulls the location.
    EXPECT_FALSE(effect.allocateArrangement(&block, INT32_MIN));  // held block released
    EXPECT_EQ(block, nullptr);
}

// Only a 32-bit size can overflow (8 + 112 x count); with a 64-bit size no
// int32 count does, so the test exists in 32-bit builds only instead of
// skipping everywhere else.
#if SIZE_MAX <= UINT32_MAX
TEST(SpeakerArrangement, OverflowingSizeFails) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    EXPECT_FALSE(effect.allocateArrangement(&block, INT32_MAX));
    EXPECT_EQ(block, nullptr);
    // 38347923 × 112 + 8 = 4294967384, just above 2^32 − 1, while 38347922 gives 4294967272, which
    // fits; so this is the smallest count that overflows.
    EXPECT_FALSE(effect.allocateArrangement(&block, 38347923));  // 8 + 112n > 2^32 - 1
    EXPECT_EQ(block, nullptr);
}
#endif

TEST(SpeakerArrangement, AllocateWithoutLocationFails) {
    PlainEffect effect;
    EXPECT_FALSE(effect.allocateArrangement(nullptr, 2));
}

TEST(SpeakerArrangement, CopySpeakerCutsTheNameAndCopiesEverything) {
    PlainEffect effect;
    const VstSpeakerProperties from = speaker('a', 3, 1.5f);
    VstSpeakerProperties to;
    // The 0x55 fill makes any byte the copy skipped stand out.
    std::memset(&to, 0x55, sizeof to);
    ASSERT_TRUE(effect.copySpeaker(&to, &from));
    for (int i = 0; i < 63; ++i) {
        ASSERT_EQ(to.name[i], 'a') << i;
    }
    EXPECT_EQ(to.name[63], '\0');
    expectCopied(to, from);

    VstSpeakerProperties shortName = speaker('b', 4, 2.0f);
    // The source bytes after "Left" are still 'b' from the fill, so expectCopied checks that the
    // copy zeroes them rather than copying them.
    std::strcpy(shortName.name, "Left");
    std::memset(&to, 0x55, sizeof to);
    ASSERT_TRUE(effect.copySpeaker(&to, &shortName));
    EXPECT_STREQ(to.name, "Left");
    expectCopied(to, shortName);
}

TEST(SpeakerArrangement, CopySpeakerWithNullChangesNothing) {
    PlainEffect effect;
    const VstSpeakerProperties from = speaker('a', 3, 1.5f);
    VstSpeakerProperties to;
    std::memset(&to, 0x55, sizeof to);
    VstSpeakerProperties before = to;
    EXPECT_FALSE(effect.copySpeaker(nullptr, &from));
    EXPECT_FALSE(effect.copySpeaker(&to, nullptr));
    // A failed copy must not write even part of the target.
    EXPECT_EQ(std::memcmp(&to, &before, sizeof to), 0);
}

// A source arrangement of two channels in a block of its own.
struct Source {
    // The vector starts zeroed, so every byte not set below is zero.
    std::vector<unsigned char> storage = std::vector<unsigned char>(8 + 2 * 112 + 16);
    VstSpeakerArrangement* arrangement() {
        return reinterpret_cast<VstSpeakerArrangement*>(storage.data());
    }
    Source() {
        arrangement()->type = 42;
        arrangement()->numChannels = 2;
        vstSpeakers(arrangement())[0] = speaker('L', 1, 10.0f);
        vstSpeakers(arrangement())[1] = speaker('R', 2, 20.0f);
    }
};

TEST(SpeakerArrangement, MatchCopiesTypeCountAndSpeakers) {
    PlainEffect effect;
    Source source;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 5));
    // The 5-channel block is replaced by a 2-channel one of 8 + 224 bytes.
    ASSERT_TRUE(effect.matchArrangement(&block, source.arrangement()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, 42);
    EXPECT_EQ(block->numChannels, 2);
    expectBlockSize(block, 8 + 224);
    for (int i = 0; i < 2; ++i) {
        expectCopied(vstSpeakers(block)[i], vstSpeakers(source.arrangement())[i]);
        EXPECT_EQ(vstSpeakers(block)[i].name[63], '\0');
    }
    effect.deallocateArrangement(&block);
}

TEST(SpeakerArrangement, MatchNullSourceLeavesTheBlock) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 1));
    VstSpeakerArrangement* held = block;
    // A null source fails and keeps the held block rather than releasing it.
    EXPECT_FALSE(effect.matchArrangement(&block, nullptr));
    EXPECT_EQ(block, held);
    effect.deallocateArrangement(&block);
}

TEST(SpeakerArrangement, MatchWithItsOwnBlockKeepsIt) {
    PlainEffect effect;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 2));
    block->type = 9;
    vstSpeakers(block)[1].type = 5;
    VstSpeakerArrangement* held = block;
    // Matching a block to itself must succeed without releasing it, since that would free the
    // source before it is read.
    EXPECT_TRUE(effect.matchArrangement(&block, block));
    EXPECT_EQ(block, held);
    EXPECT_EQ(block->type, 9);
    EXPECT_EQ(block->numChannels, 2);
    EXPECT_EQ(vstSpeakers(block)[1].type, 5);
    effect.deallocateArrangement(&block);
}

TEST(SpeakerArrangement, MatchNegativeSourceCountFails) {
    PlainEffect effect;
    VstSpeakerArrangement source{7, -3};
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 1));
    // A negative source count fails and releases the held block, leaving the location null.
    EXPECT_FALSE(effect.matchArrangement(&block, &source));
    EXPECT_EQ(block, nullptr);
}

// matchArrangement goes through the virtual operations.
class FailingEffect : public PlainEffect {
  public:
    // Each flag makes its operation fail without calling the base, so a test can see how
    // matchArrangement reacts to each failure.
    bool failAllocate = false;
    std::vector<std::int32_t> allocations;  // the counts asked for
    bool allocateArrangement(VstSpeakerArrangement** location,
                             std::int32_t numChannels) noexcept override {
        allocations.push_back(numChannels);
        if (failAllocate) {
            return false;
        }
        return PlainEffect::allocateArrangement(location, numChannels);
    }
    bool failDeallocate = false;
    // At -1 no copy ever fails, because copies starts at 0 and only grows.
    int failCopyAt = -1;
    int copies = 0;
    bool deallocateArrangement(VstSpeakerArrangement** location) noexcept override {
        if (failDeallocate) {
            return false;
        }
        return PlainEffect::deallocateArrangement(location);
    }
    bool copySpeaker(VstSpeakerProperties* to, const VstSpeakerProperties* from) noexcept override {
        // The post-increment compares before counting, so failCopyAt = 1 fails the second call.
        if (copies++ == failCopyAt) {
            return false;
        }
        return PlainEffect::copySpeaker(to, from);
    }
};

TEST(SpeakerArrangement, MatchStopsWhenDeallocateFails) {
    FailingEffect effect;
    Source source;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&block, 1));
    VstSpeakerArrangement* held = block;
    effect.failDeallocate = true;
    EXPECT_FALSE(effect.matchArrangement(&block, source.arrangement()));
    // A failed release stops the match with the old block still held.
    EXPECT_EQ(block, held);
    effect.failDeallocate = false;
    // The flag is cleared first so the block is actually freed.
    effect.deallocateArrangement(&block);
}

TEST(SpeakerArrangement, MatchAllocatesThroughTheVirtualOperation) {
    FailingEffect effect;
    Source source;
    VstSpeakerArrangement* block = nullptr;
    ASSERT_TRUE(effect.matchArrangement(&block, source.arrangement()));
    // The match allocated through the override, asking for the source's count of 2.
    EXPECT_EQ(effect.allocations, std::vector<std::int32_t>{2});
    effect.deallocateArrangement(&block);

    // An override that cannot allocate makes the match fail, location null.
    effect.failAllocate = true;
    const int copiesBefore = effect.copies;
    EXPECT_FALSE(effect.matchArrangement(&block, source.arrangement()));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(effect.allocations, (std::vector<std::int32_t>{2, 2}));
    // A failed allocation ends the match before any speaker is copied.
    EXPECT_EQ(effect.copies, copiesBefore);  // nothing copied
}

TEST(SpeakerArrangement, MatchStopsAtTheFirstFailedCopy) {
    FailingEffect effect;
    effect.failCopyAt = 1;
    Source source;
    VstSpeakerArrangement* block = nullptr;
    EXPECT_FALSE(effect.matchArrangement(&block, source.arrangement()));
    ASSERT_NE(block, nullptr);
    // The type and count are set before the speakers are copied, so they stay set after the second
    // copy fails.
    EXPECT_EQ(block->type, 42);
    EXPECT_EQ(block->numChannels, 2);
    expectCopied(vstSpeakers(block)[0], vstSpeakers(source.arrangement())[0]);
    // The second speaker is still zero from allocation.
    EXPECT_EQ(vstSpeakers(block)[1].type, 0);  // left as allocated
    EXPECT_EQ(effect.copies, 2);
    effect.deallocateArrangement(&block);
}

}  // namespace
