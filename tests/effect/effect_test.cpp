// VarispeedEffect constructed directly: construction values,
// parameters, the two processing calls on two instances, and
// createEffect's answer when an allocation fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "EffectBase.h"
#include "VarispeedEffect.h"
#include "varispeed_state.h"
#include "vst_interface.h"

// ---------------------------------------------------------------------------
// Test-only allocation hook: this test binary replaces the nothrow forms of
// the global operator new (a replacement the language allows), so a test can
// make the n-th nothrow allocation fail. The product is unchanged: it only
// uses the nothrow forms for the object and the rings.
// ---------------------------------------------------------------------------

namespace {
// Armed by setting a count n and zeroing the seen counter; shouldFail bumps the counter only while
// armed.
int failNothrowAllocationNumber = 0;  // 0: never fail; n: fail the n-th from now
int nothrowAllocationsSeen = 0;

// Counts nothrow allocations only while armed and answers true exactly once. For n = 2 the calls
// see 1 (succeed), 2 (fail), 3 (succeed), so only the n-th allocation after arming fails.
bool shouldFail() noexcept {
    if (failNothrowAllocationNumber == 0) {
        return false;
    }
    return ++nothrowAllocationsSeen == failNothrowAllocationNumber;
}
}  // namespace

// Answers null on the armed failure, as a real out-of-memory would. Otherwise it forwards to the
// throwing form and turns any exception into null, so the noexcept nothrow contract holds.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (shouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

// The array form shares the same counter, so object and array allocations are numbered together in
// one sequence.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (shouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Host callback that answers 0 to every opcode, so the effect gets nothing back from its host.
VstIntPtr VSTCALLBACK silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}

// Arms the hook with the allocation number to fail, then disarms it right after createEffect.
// Later nothrow allocations in the test binary are therefore never failed; a number of 0 gives an
// ordinary creation.
EffectBase* createWithFailingAllocation(int number) {
    failNothrowAllocationNumber = number;
    nothrowAllocationsSeen = 0;
    EffectBase* effect = createEffect(silentHost);
    failNothrowAllocationNumber = 0;
    return effect;
}

// The descriptor's object field must point back at the effect that owns it.
TEST(CreateEffect, AnswersAnEffectWhenEveryAllocationSucceeds) {
    EffectBase* effect = createWithFailingAllocation(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(static_cast<VarispeedEffect*>(effect)->ringsAllocated());
    EXPECT_EQ(effect->getDescriptor()->object, effect);
    delete effect;
}

// The object is the first nothrow allocation, ringLeft the second, ringRight
// the third: each failure gives null (nothing half-built is handed out).
TEST(CreateEffectOutOfMemory, AnswersNullWhenAnyOfItsAllocationsFails) {
    const struct {
        int allocation;
        const char* what;
    } cases[] = {{1, "the object"}, {2, "the left ring"}, {3, "the right ring"}};
    // Each case goes through the helper, which resets the counter, so numbering starts at 1 for
    // every case.
    for (const auto& c : cases) {
        EXPECT_EQ(createWithFailingAllocation(c.allocation), nullptr) << c.what;
    }
}

TEST(CreateEffectOutOfMemory, AStateWithoutRingsSaysSo) {
    failNothrowAllocationNumber = 2;
    nothrowAllocationsSeen = 0;
    kavro::VarispeedState state;  // not heap-allocated: rings are 1st and 2nd
    // Disarmed as soon as construction ends, so the checks below allocate normally.
    failNothrowAllocationNumber = 0;
    EXPECT_FALSE(state.ringsAllocated());
    // ringLeft is null too, although its own allocation succeeded: a failed second ring leaves no
    // first ring behind.
    EXPECT_FALSE(state.ringLeft);
    EXPECT_FALSE(state.ringRight);
}

// ---------------------------------------------------------------------------
// Construction, descriptor and parameters
// ---------------------------------------------------------------------------

TEST(VarispeedEffectObject, DescriptorSettings) {
    VarispeedEffect effect(silentHost);
    const AEffect* d = effect.getDescriptor();
    // Fixed values a host reads from the descriptor: one program, two params, two inputs, two
    // outputs and no initial delay.
    EXPECT_EQ(d->magic, kEffectMagic);
    EXPECT_EQ(d->uniqueID, 0x514B7672);
    EXPECT_EQ(d->numPrograms, 1);
    EXPECT_EQ(d->numParams, 2);
    EXPECT_EQ(d->numInputs, 2);
    EXPECT_EQ(d->numOutputs, 2);
    EXPECT_EQ(d->flags, 0x1010);
    EXPECT_EQ(d->initialDelay, 0);
}

TEST(VarispeedEffectObject, FreshParametersAndProgramName) {
    VarispeedEffect effect(silentHost);
    // Fresh values are 1.0 for param 0 and 0.125 for param 1. Indices outside 0..1 read as 0
    // instead of failing.
    EXPECT_EQ(effect.getParameter(0), 1.0f);
    EXPECT_EQ(effect.getParameter(1), 0.125f);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    EXPECT_EQ(effect.getParameter(-1), 0.0f);
    // One byte beyond the bound for the terminator.
    char name[kProgramNameBound + 1];
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Default");
    EXPECT_EQ(effect.getVendorVersion(), 1001);
}

TEST(VarispeedEffectObject, ParametersAreStoredUnclampedAndOtherIndicesIgnored) {
    VarispeedEffect effect(silentHost);
    // Values outside 0..1 are kept as given, and the write to index 2 is dropped.
    effect.setParameter(0, 1.5f);
    effect.setParameter(1, -3.0f);
    effect.setParameter(2, 0.7f);
    EXPECT_EQ(effect.getParameter(0), 1.5f);
    EXPECT_EQ(effect.getParameter(1), -3.0f);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    // setParameter writes through to the atomics the processing reads.
    EXPECT_EQ(effect.processingState().speed.load(), 1.5f);
    EXPECT_EQ(effect.processingState().length.load(), -3.0f);
}

// ---------------------------------------------------------------------------
// ProcessReplacing runs the same processing on the same state
// ---------------------------------------------------------------------------

TEST(SinglePrecisionProcessing, FloatCallEqualsDoubleCallNarrowedOnTwoInstances) {
    // For each speed, two instances get the same input, widened exactly to double for one of them.
    // The double output narrowed to float must equal the float output bit for bit, which memcmp
    // checks.
    for (float speed : {1.0f, 0.5f, 0.8f, 1.25f}) {
        VarispeedEffect viaDouble(silentHost);
        VarispeedEffect viaFloat(silentHost);
        viaDouble.setParameter(0, speed);
        viaFloat.setParameter(0, speed);
        viaDouble.setParameter(1, 0.0f);  // armed on every call
        viaFloat.setParameter(1, 0.0f);
        // A fixed seed, re-created per speed, gives both instances the same sizes and samples.
        std::mt19937 random(11u);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        // Sizes 0..2048 include zero-frame calls.
        std::uniform_int_distribution<std::int32_t> blockSize(0, 2048);
        std::int32_t frameCount = 0;
        for (int call = 0; call < 80; ++call) {
            const std::int32_t size = blockSize(random);
            // Float outputs start at 9.0, so a sample the float call leaves unwritten shows up as
            // a mismatch.
            std::vector<float> fl(size), fr(size), ofl(size, 9.0f), ofr(size, 9.0f);
            std::vector<double> dl(size), dr(size), odl(size), odr(size);
            for (std::int32_t i = 0; i < size; ++i) {
                fl[i] = sample(random);
                fr[i] = sample(random);
                dl[i] = fl[i];
                dr[i] = fr[i];
            }
            float* fin[2] = {fl.data(), fr.data()};
            float* fout[2] = {ofl.data(), ofr.data()};
            double* din[2] = {dl.data(), dr.data()};
            double* dout[2] = {odl.data(), odr.data()};
            viaDouble.processDoubleReplacing(din, dout, size);
            viaFloat.processReplacing(fin, fout, size);
            for (std::int32_t i = 0; i < size; ++i) {
                const float left = static_cast<float>(odl[i]);
                const float right = static_cast<float>(odr[i]);
                ASSERT_EQ(std::memcmp(&left, &ofl[i], sizeof left), 0)
                    << "speed " << speed << " frame " << frameCount + i;
                ASSERT_EQ(std::memcmp(&right, &ofr[i], sizeof right), 0)
                    << "speed " << speed << " frame " << frameCount + i;
            }
            frameCount += size;
        }
        // The 80 random blocks must together cover more than 257 frames.
        EXPECT_GT(frameCount, 257);
    }
}

TEST(SinglePrecisionProcessing, BothCallsShareOneStateOnOneInstance) {
    VarispeedEffect effect(silentHost);
    // Float inputs run 1..300 and double inputs start at 1000, so each output sample shows which
    // call's input it came from.
    std::vector<float> fl(300), fr(300), ofl(300), ofr(300);
    std::vector<double> dl(300), dr(300), odl(300), odr(300);
    for (int i = 0; i < 300; ++i) {
        fl[i] = static_cast<float>(i + 1);
        fr[i] = -static_cast<float>(i + 1);
        dl[i] = 1000.0 + i;
        dr[i] = -1000.0 - i;
    }
    float* fin[2] = {fl.data(), fr.data()};
    float* fout[2] = {ofl.data(), ofr.data()};
    double* din[2] = {dl.data(), dr.data()};
    double* dout[2] = {odl.data(), odr.data()};
    effect.processReplacing(fin, fout, 300);        // frames 0..299
    effect.processDoubleReplacing(din, dout, 300);  // frames 300..599
    // Frame k of the double call is overall frame 300 + k = input frame 43 + k.
    EXPECT_EQ(odl[0], 44.0);
    EXPECT_EQ(odr[0], -44.0);
    // Double frame 256 is input frame 299, the float call's last sample, 299 + 1 = 300. Frame 257
    // is input frame 300, the double call's first sample, 1000.
    EXPECT_EQ(odl[256], 300.0);
    EXPECT_EQ(odl[257], 1000.0);
    // Overall frame 257 gives input frame 0 (value 1), the same 257-frame offset the double call
    // shows.
    EXPECT_EQ(ofl[257], 1.0f);
    // Both calls count on the one shared playback state.
    EXPECT_EQ(effect.processingState().playback.blockCounter, 2);
}

}  // namespace
