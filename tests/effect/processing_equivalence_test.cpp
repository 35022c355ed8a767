// The block processing (effect/varispeed_processing.h) against the plain
// per-frame statement (effect/varispeed_reference.h): long seeded random
// sessions, in double, float and mixed precision, with random block sizes (empty, negative and
// longer than the ring included), parameter changes and position changes between blocks. After
// every block the outputs and the whole state, rings included, must be equal bit for bit.
// Every processor this machine can run takes the sessions, not only the
// one the effect chooses.
//
// KAVRO_EQUIVALENCE_BLOCKS sets the blocks per session (default 1500); a
// sanitizer run may want fewer, a soak run more.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
// Marks builds where the MXCSR intrinsics exist; only these builds compile the flush-to-zero test
// at the end.
#define KAVRO_TEST_MXCSR 1
#endif

#include "varispeed_processing.h"
#include "varispeed_reference.h"
#include "varispeed_state.h"

namespace {

using kavro::VarispeedState;

// The capacity of every sample buffer, and also the largest size blockSize returns, so even that
// block fits.
constexpr std::int32_t kMaxFrames = 100000;

// atoi gives 0 for text it cannot parse, so that, zero and negative counts all fall back to 1500.
int blocksPerSession() {
    if (const char* text = std::getenv("KAVRO_EQUIVALENCE_BLOCKS")) {
        const int blocks = std::atoi(text);
        if (blocks > 0) {
            return blocks;
        }
    }
    return 1500;
}

// Compares bytes rather than using ==, so 0.0 and -0.0 count as different and a NaN counts as
// equal to a NaN with the same bits.
template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// "" when the two states are equal as a whole (the defaulted comparison:
// parameters and rings bit for bit, playback values by value), else which
// part differs first.
std::string stateDifference(const VarispeedState& a, const VarispeedState& b) {
    // The checks run in a fixed order: playback values, then rings; when neither differs, the
    // parameters must.
    if (a == b) {
        return "";
    }
    if (!(a.playback == b.playback)) {
        return "playback values";
    }
    if (!(a.ringLeft == b.ringLeft) || !(a.ringRight == b.ringRight)) {
        return "ring contents";
    }
    return "parameters";
}

// Speeds across every regime: exact-path speeds (0, 2^-13 and up), tiny ones
// below 2^-13 (stepwise only), speeds well above 1, at and beyond the ring
// length, negative, huge and not finite.
const std::vector<float> kSpeeds = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    0.5f,
                                    0.9f,
                                    0.25f,
                                    0x1p-13f,
                                    0x1.fffffep-14f,
                                    1e-5f,
                                    0x1p-20f,
                                    1e-42f,
                                    1.5f,
                                    2.0f,
                                    3.7f,
                                    100.25f,
                                    1234.5678f,
                                    44099.0f,
                                    44099.996f,
                                    44100.0f,
                                    44100.5f,
                                    50000.0f,
                                    1e9f,
                                    1e30f,
                                    FLT_MAX,
                                    -0.5f,
                                    -1.0f,
                                    -3.25f,
                                    -44100.0f,
                                    -1e9f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};

// Lengths across the range: N = 1, 2, 9, 33, 65, below 1, huge, NaN.
const std::vector<float> kLengths = {0.0f,
                                     0.015625f,
                                     0.125f,
                                     0.0078125f,
                                     0.5f,
                                     1.0f,
                                     -0.5f,
                                     2.0f,
                                     1e10f,
                                     -1e10f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity()};

// Picks the sample type of each block; in mixed mode a coin flip chooses it per block.
enum class Precision { doubleOnly, floatOnly, mixed };

// One seeded session. Two states get the same parameters, positions and inputs; one is advanced by
// the reference per-frame loop and the other by the processor under test, and after each block
// their outputs and whole states are compared.
class Session {
  public:
    Session(std::uint64_t seed, Precision precision, const kavro::VarispeedProcessor& processor)
        : random_(seed),
          precision_(precision),
          processor_(processor),
          reference_(std::make_unique<VarispeedState>()),
          optimised_(std::make_unique<VarispeedState>()) {
        // All output channels are sized once to kMaxFrames, so the largest block fits with no
        // resizing between blocks.
        for (auto* buffers : {&referenceBuffers_, &optimisedBuffers_}) {
            for (auto& channel : buffers->doubles) {
                channel.resize(kMaxFrames);
            }
            for (auto& channel : buffers->floats) {
                channel.resize(kMaxFrames);
            }
        }
        // The master input in double; each block converts it to its own sample type.
        inputDouble_[0].resize(kMaxFrames);
        inputDouble_[1].resize(kMaxFrames);
    }

    // False when either state failed to get its rings; a session must not run then.
    bool allocated() const { return reference_->ringsAllocated() && optimised_->ringsAllocated(); }

    // Runs `blocks` blocks; stops at the first difference and describes it.
    std::string run(int blocks) {
        for (block_ = 0; block_ < blocks; ++block_) {
            changeParameters();
            // In mixed mode each block takes one extra random draw to pick its type, so the same
            // seed gives a different sequence than in the single-precision modes.
            const bool useFloat = precision_ == Precision::floatOnly ||
                                  (precision_ == Precision::mixed && chance(0.5));
            const std::string difference = useFloat ? runBlock<float>() : runBlock<double>();
            if (!difference.empty()) {
                std::ostringstream out;
                // The message names the block, the sample type, the frame count as drawn (negative
                // sizes included) and the parameters read back from the reference state.
                out << "block " << block_ << " (" << (useFloat ? "float" : "double") << ", "
                    << lastFrames_ << " frames, speed " << reference_->speed.load() << ", length "
                    << reference_->length.load() << "): " << difference;
                return out.str();
            }
        }
        return "";
    }

  private:
    // One rig's output buffers in both sample types; channels<Sample>() hands out the pair for the
    // block's type.
    struct Buffers {
        std::vector<double> doubles[2];
        std::vector<float> floats[2];
        template <typename Sample>
        std::vector<Sample>* channels() {
            if constexpr (std::is_same_v<Sample, double>) {
                return doubles;
            } else {
                return floats;
            }
        }
    };

    // Draws uniformly from [0, 1), so the result is true with probability p.
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
    int uniformInt(int low, int high) {
        // Both bounds are inclusive.
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    double uniformSigned() { return std::uniform_real_distribution<double>(-1.0, 1.0)(random_); }

    template <typename T>
    const T& pick(const std::vector<T>& values) {
        return values[static_cast<std::size_t>(uniformInt(0, static_cast<int>(values.size()) - 1))];
    }

    // Both states always get the same parameters, so any difference between them can come only
    // from the processing.
    void setBoth(float speed, float length) {
        for (VarispeedState* state : {reference_.get(), optimised_.get()}) {
            state->speed.store(speed);
            state->length.store(length);
        }
    }

    // Before each block the speed changes with chance 12%, the length with 5% and one read
    // position with 3%; otherwise the current values are stored again unchanged.
    void changeParameters() {
        float speed = reference_->speed.load();
        float length = reference_->length.load();
        if (chance(0.12)) {
            // Cases 2 and 3 both fall to the default, so half of the speed changes come from
            // kSpeeds.
            switch (uniformInt(0, 3)) {
                case 0:  // a float with any bits in (0, 2)
                    // Worked example: mantissa 1.5 with exponent −3 gives 0.1875; exponents down
                    // to −30 reach values far below 2^-13.
                    speed = static_cast<float>(
                        std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random_),
                                   uniformInt(-30, 0)));
                    break;
                case 1:  // a float in [0, 2) on a coarse grid
                    // Steps of 1/128, from 0 up to 255/128 = 1.9921875.
                    speed = static_cast<float>(uniformInt(0, 255)) / 128.0f;
                    break;
                default:
                    speed = pick(kSpeeds);
                    break;
            }
        }
        if (chance(0.05)) {
            // Half come from kLengths, half are uniform in [0, 1).
            length =
                chance(0.5) ? pick(kLengths) : static_cast<float>((uniformSigned() + 1.0) / 2.0);
        }
        setBoth(speed, length);
        if (chance(0.03)) {
            // Positions the processing itself may not reach: finer bits than
            // 2^-36, the ring's last half sample, -0.0, or near the other one.
            const double ringEnd = kavro::kRingLength;
            double position = 0.0;
            switch (uniformInt(0, 4)) {
                case 0:
                    position = (uniformSigned() + 1.0) / 2.0 * ringEnd;
                    break;
                case 1:
                    position = ringEnd - 0.5;
                    break;
                case 2:
                    position = -0.0;
                    break;
                case 3:
                    // The middle of the sample the left position is in; the value may then go to
                    // the right channel.
                    position = std::floor(reference_->playback.readPositionLeft) + 0.5;
                    break;
                default:
                    position = static_cast<double>(uniformInt(0, kavro::kRingLength - 1));
                    break;
            }
            // Keeps every written position in [0, ring length); -0.0 passes because -0.0 < ringEnd
            // holds.
            if (!(position < ringEnd)) {
                position = 0.0;
            }
            // 70% of the writes go to the right channel's position, the rest to the left one.
            const bool right = chance(0.7);
            for (VarispeedState* state : {reference_.get(), optimised_.get()}) {
                (right ? state->playback.readPositionRight : state->playback.readPositionLeft) =
                    position;
            }
        }
    }

    std::int32_t blockSize() {
        // Drawn from 0 to 99: 55% give 1–700 frames, 10% give 1–8, 7% give zero, 5% are negative,
        // 20% give 700–5000 and 3% give one of the long sizes.
        const int kind = uniformInt(0, 99);
        if (kind < 55) {
            return uniformInt(1, 700);
        }
        if (kind < 65) {
            return uniformInt(1, 8);
        }
        if (kind < 72) {
            return 0;
        }
        if (kind < 77) {
            // Negative counts down to INT32_MIN, which the processors receive unchanged.
            return pick(std::vector<std::int32_t>{-1, -7, -512, INT32_MIN});
        }
        if (kind < 97) {
            return uniformInt(700, 5000);
        }
        return pick(
            std::vector<std::int32_t>{43843, 43844, 44099, 44100, 44101, 60000, kMaxFrames});
    }

    // Fills the first `frames` input samples of both channels in one of a few
    // styles: noise, noise that rarely crosses, a sine, special values.
    void makeInput(std::int32_t frames) {
        // Styles 0–3 and 9 keep plain uniform noise in [-1, 1).
        const int style = uniformInt(0, 9);
        // Drawn once per block, within [0.001, 0.101).
        const double frequency = 0.001 + 0.05 * (uniformSigned() + 1.0);
        for (int channel = 0; channel < 2; ++channel) {
            double* input = inputDouble_[channel].data();
            for (std::int32_t i = 0; i < frames; ++i) {
                double x = uniformSigned();
                if (style == 4 || style == 5) {
                    // Mostly non-negative, with the sign flipped in 1% of the frames.
                    x = std::fabs(x) * (chance(0.01) ? -1.0 : 1.0);
                } else if (style == 6 || style == 7) {
                    // The channel index shifts the phase by one radian between left and right.
                    x = 0.7 * std::sin(frequency * i + channel);
                } else if (style == 8) {
                    constexpr double kSpecials[] = {0.0,
                                                    -0.0,
                                                    1e-310,
                                                    -1e-310,
                                                    1e-45,
                                                    -1e-45,
                                                    std::numeric_limits<double>::quiet_NaN(),
                                                    std::numeric_limits<double>::infinity(),
                                                    -std::numeric_limits<double>::infinity(),
                                                    0.5,
                                                    -0.5};
                    // Index 0 to 10 covers all eleven values, among them subnormals, NaN and both
                    // infinities.
                    x = kSpecials[uniformInt(0, 10)];
                }
                input[i] = x;
            }
        }
    }

    template <typename Sample>
    std::string runBlock() {
        const std::int32_t frames = blockSize();
        lastFrames_ = frames;
        // `frames` goes to both processors unchanged; `used` clamps it at zero for the buffer work
        // here.
        const std::int32_t used = frames > 0 ? frames : 0;
        makeInput(used);
        const bool inPlace = chance(0.15);
        // With chance 3% one of four null cases: no input array, no output array, a null right
        // input channel or a null left output channel.
        const int nullKind = chance(0.03) ? uniformInt(1, 4) : 0;
        Sample* const* in[2] = {nullptr, nullptr};
        Sample* const* out[2] = {nullptr, nullptr};
        Sample* inPointers[2][2] = {};
        Sample* outPointers[2][2] = {};
        Buffers* buffers[2] = {&referenceBuffers_, &optimisedBuffers_};
        std::vector<std::vector<Sample>> inputCopies(2);
        // Rig 0 feeds the reference, rig 1 the processor under test; each has its own outputs and
        // input copies, so writes made through one rig's pointers cannot reach the other.
        for (int rig = 0; rig < 2; ++rig) {
            std::vector<Sample>* channels = buffers[rig]->template channels<Sample>();
            for (int channel = 0; channel < 2; ++channel) {
                Sample* output = channels[channel].data();
                // Outputs start from the same sentinel so that untouched samples
                // compare too; in place, the inputs go into the outputs.
                for (std::int32_t i = 0; i < used; ++i) {
                    output[i] = inPlace ? static_cast<Sample>(inputDouble_[channel][i])
                                        : static_cast<Sample>(-12345.0);
                }
                outPointers[rig][channel] = output;
            }
            if (inPlace) {
                inPointers[rig][0] = outPointers[rig][0];
                inPointers[rig][1] = outPointers[rig][1];
            } else {
                // One vector per rig holds the left samples followed by the right ones, starting
                // at offset `used`.
                inputCopies[rig].resize(2 * static_cast<std::size_t>(used));
                for (std::int32_t i = 0; i < used; ++i) {
                    inputCopies[rig][i] = static_cast<Sample>(inputDouble_[0][i]);
                    inputCopies[rig][used + i] = static_cast<Sample>(inputDouble_[1][i]);
                }
                inPointers[rig][0] = inputCopies[rig].data();
                inPointers[rig][1] = inputCopies[rig].data() + used;
            }
            in[rig] = inPointers[rig];
            out[rig] = outPointers[rig];
            switch (nullKind) {
                case 1:
                    in[rig] = nullptr;
                    break;
                case 2:
                    out[rig] = nullptr;
                    break;
                case 3:
                    inPointers[rig][1] = nullptr;
                    break;
                case 4:
                    outPointers[rig][0] = nullptr;
                    break;
                default:
                    break;
            }
        }
        // The reference runs first, then the processor; each touches only its own state and
        // buffers.
        kavro::reference::processBlock<Sample>(*reference_, in[0], out[0], frames);
        processor_.process(*optimised_, in[1], out[1], frames);

        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<Sample>* a = referenceBuffers_.template channels<Sample>();
            const std::vector<Sample>* b = optimisedBuffers_.template channels<Sample>();
            // A single memcmp covers the whole channel, sentinel frames included; only on a
            // mismatch does the loop look for the first frame that differs.
            if (std::memcmp(a[channel].data(), b[channel].data(), sizeof(Sample) * used) != 0) {
                for (std::int32_t i = 0; i < used; ++i) {
                    if (!sameBits(a[channel][i], b[channel][i])) {
                        std::ostringstream message;
                        // 17 significant digits, so doubles that differ only in their last bit
                        // still print differently.
                        message.precision(17);
                        message << (channel == 0 ? "left" : "right") << " output frame " << i
                                << ": reference " << a[channel][i] << ", optimised "
                                << b[channel][i];
                        return message.str();
                    }
                }
            }
        }
        // Once the outputs agree, the whole states must agree too.
        return stateDifference(*reference_, *optimised_);
    }

    std::mt19937_64 random_;
    Precision precision_;
    const kavro::VarispeedProcessor& processor_;
    std::unique_ptr<VarispeedState> reference_;
    std::unique_ptr<VarispeedState> optimised_;
    Buffers referenceBuffers_;
    Buffers optimisedBuffers_;
    std::vector<double> inputDouble_[2];
    int block_ = 0;
    std::int32_t lastFrames_ = 0;
};

struct SessionCase {
    // Name for the trace output, seed of the session's generator, and sample type.
    const char* name;
    std::uint64_t seed;
    Precision precision;
};

TEST(ProcessingEquivalence, OptimisedEqualsStraightforwardLoopBitForBit) {
    // Six sessions, two for each precision.
    const SessionCase cases[] = {
        {"double A", 0x6b61767231ULL, Precision::doubleOnly},
        {"double B", 0x6b61767232ULL, Precision::doubleOnly},
        {"float A", 0x6b61767233ULL, Precision::floatOnly},
        {"float B", 0x6b61767234ULL, Precision::floatOnly},
        {"mixed A", 0x6b61767235ULL, Precision::mixed},
        {"mixed B", 0x6b61767236ULL, Precision::mixed},
    };
    const int blocks = blocksPerSession();
    // Each processor that can run here takes all six sessions.
    for (const kavro::VarispeedProcessor& processor : kavro::runnableVarispeedProcessors()) {
        SCOPED_TRACE(processor.name);
        for (const SessionCase& session : cases) {
            SCOPED_TRACE(session.name);
            // A fresh Session for each case, so no state carries over from one case to the next.
            auto rig = std::make_unique<Session>(session.seed, session.precision, processor);
            // Stops the test if either state failed to get its rings.
            ASSERT_TRUE(rig->allocated());
            EXPECT_EQ(rig->run(blocks), "");
        }
    }
}

#ifdef KAVRO_TEST_MXCSR
// Hosts often run their audio thread with subnormals flushed to zero (FTZ)
// and read as zero (DAZ); the two implementations must agree there as well.
TEST(ProcessingEquivalence, AlsoWithSubnormalsFlushedToZero) {
    // Saved so that the caller's flags can be put back afterwards.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
    std::string difference;
    for (const kavro::VarispeedProcessor& processor : kavro::runnableVarispeedProcessors()) {
        // One mixed-precision session for each runnable processor.
        auto rig = std::make_unique<Session>(0x6b61767237ULL, Precision::mixed, processor);
        difference += rig->allocated() ? rig->run(blocksPerSession()) : "rings not allocated";
        if (!difference.empty()) {
            // The processor name goes in front, giving "name: difference"; the loop stops at the
            // first failure.
            difference.insert(0, ": ").insert(0, processor.name);
            break;
        }
    }
    // The flags are restored before the check, so later tests run with the caller's settings.
    _mm_setcsr(saved);
    EXPECT_EQ(difference, "");
}
#endif

}  // namespace
