// Host torture: seeded random sequences of host calls against the built
// Kavro module, loaded through its exported entry point. Every dispatcher
// opcode from -2 to 90 with random index, value and opt (buffers as a host
// promises them, canaries after each bound), setParameter with any float,
// processing in both precisions with any block size, calls before open and
// after suspend, several instances at once, and close.
//
// Checks: no canary touched, a closed instance never calls back, parameters
// come back as stored, and every output sample is finite for finite input
// while the speed lies in [-4, 4], whatever the length (NaN and infinite
// included). Beyond that speed only memory safety is checked: the gain
// 0.5 x speed + 0.5 alone can carry a finite sample to infinity (speed 1e38).
// Run under the sanitizers, any memory or UB fault ends the process with the
// sequence's seed printed.
//
// Replay: KAVRO_TORTURE_SEED=<seed> runs that one sequence;
// KAVRO_TORTURE_SEQUENCES=<n> changes how many sequences a run makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dispatcher_buffers.h"
#include "loaded_module.h"
#include "vst_interface.h"

// Declared weak so the binary links without a sanitizer runtime; the function's address is then
// null, which installSeedReporter tests before calling it.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Sequence i of a default run uses this base plus i, so 1000 sequences cover 1000 consecutive
// seeds, and any one of them replays alone through KAVRO_TORTURE_SEED.
constexpr std::uint64_t kDefaultBaseSeed = 0x4B6176726FULL;
constexpr int kDefaultSequences = 1000;
constexpr int kMaxInstances = 4;
// Outputs are checked for finiteness only while the stored speed is finite and its magnitude is at
// most this bound.
constexpr float kSaneSpeed = 4.0f;
// Each output channel gets this many samples past its block, all set to kGuardValue; any of them
// changed after processing means a write past the requested frames.
constexpr int kGuardSamples = 16;
constexpr double kGuardValue = 12345.0;

// The seed of the running sequence, printed if the process dies in it.
std::atomic<std::uint64_t> runningSeed{0};
// Set only while a sequence runs, so a death outside any sequence prints no stale seed.
std::atomic<bool> sequenceRunning{false};

// Formats into a stack buffer and sends it with a single write to descriptor 2, with no stdio
// stream. The longest line (a 20-digit seed) fits within 96 bytes.
void printRunningSeed() {
    if (!sequenceRunning.load()) {
        return;
    }
    char line[96];
    const int n = std::snprintf(line, sizeof line,
                                "\nhost torture died in sequence: KAVRO_TORTURE_SEED=%" PRIu64 "\n",
                                runningSeed.load());
    // snprintf returns a negative count on an encoding error; nothing is written then.
    if (n > 0) {
        [[maybe_unused]] auto written = ::write(2, line, static_cast<std::size_t>(n));
    }
}

// Prints the seed, then restores the default action and raises the same signal again, so the
// process still dies by that signal; without the reset, raise would re-enter this handler.
extern "C" void onFatalSignal(int signal) {
    printRunningSeed();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Sanitizers report through their death callback; without them, a fatal
// signal handler does the same job (installing one under ASan would hide
// its own report).
void installSeedReporter() {
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(printRunningSeed);
        return;
    }
    // SIGABRT is included, so an abort inside the module also prints the seed.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        std::signal(signal, onFatalSignal);
    }
}

// Base 0 lets strtoull read decimal, 0x-prefixed hex or 0-prefixed octal. An unset or empty
// variable gives the fallback; text with no digits gives 0, which for KAVRO_TORTURE_SEED means no
// replay.
std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// Records whose instance is alive; the callback must only ever see these.
std::set<const AEffect*> liveRecords;
// These atomics accumulate over every sequence of the run and are checked only once, at the end of
// the test.
std::atomic<long> callbacksFromDeadRecords{0};
std::atomic<long> callbacksReceived{0};
std::atomic<bool> refuseVersionProbe{false};

// Counts every callback. A non-null record missing from liveRecords has already been closed,
// because close erases it. A null record is accepted without counting it as dead. The version
// probe gets kVstVersion unless refusedCreation has set the refusal flag.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                   float) {
    callbacksReceived.fetch_add(1);
    if (effect != nullptr && liveRecords.count(effect) == 0) {
        callbacksFromDeadRecords.fetch_add(1);
    }
    if (opcode == audioMasterVersion) {
        return refuseVersionProbe.load() ? 0 : kVstVersion;
    }
    return 0;
}

// Every draw comes from one mt19937_64 seeded per sequence, so within one build a seed replays the
// exact same host calls. Adding, removing or reordering any draw changes what every seed does.
class Random {
  public:
    explicit Random(std::uint64_t seed) : engine(seed) {}

    std::uint8_t byte() { return static_cast<std::uint8_t>(engine()); }
    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine);
    }
    // True with probability p, for example 0.2 for an in-place block.
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(engine) < p; }
    // Uniform in [-1, 1).
    double unit() { return std::uniform_real_distribution<double>(-1.0, 1.0)(engine); }

    template <class T>
    T pick(std::initializer_list<T> values) {
        // Duplicates in the list raise a value's weight: {0, 1, 0, 1, -1, 2, 1000} yields 0 and 1
        // each with probability 2/7.
        return values.begin()[between(0, static_cast<std::int64_t>(values.size()) - 1)];
    }

    // Every kind of float a careless host may send.
    float anyFloat() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Six equally likely branches. Cases 0 to 3 each take 1/6, and the default (4 and 5) takes
        // 2/6, giving a plain value in [0, 1).
        switch (between(0, 5)) {
            case 0:
                return pick({std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             1e30f, -1e30f, 44100.0f, 44099.5f, -0.0f});
            case 1:
                return pick({0.0f, 0.5f, 0.9f, 1.0f, 2.0f, -0.5f, 0.125f, 0.015625f, 1.0f / 64.0f});
            case 2: {
                // Random bits reinterpreted as a float can yield NaNs with any payload,
                // infinities, denormals and both zeros.
                const auto raw = static_cast<std::uint32_t>(engine());
                float value;
                std::memcpy(&value, &raw, sizeof value);
                return value;
            }
            case 3:
                // This spans [-4, 4), the same range that sane() accepts for speed.
                return static_cast<float>(unit() * 4.0);
            default:
                return static_cast<float>(std::uniform_real_distribution<double>(0.0, 1.0)(engine));
        }
    }

    std::int32_t anyIndex() {
        // Cases 2 and 3 both fall to the default, so half of the indices lie in 0..2.
        switch (between(0, 3)) {
            case 0:
                return pick<std::int32_t>({-1, 0, 1, 2, 3, std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int32_t>::min()});
            case 1:
                return static_cast<std::int32_t>(engine());
            default:
                return static_cast<std::int32_t>(between(0, 2));
        }
    }

    VstIntPtr anyValue() {
        // Half of the values lie in -4..4096 through the default branch.
        switch (between(0, 3)) {
            case 0:
                return pick<VstIntPtr>({0, 1, -1, 2, 24, 480, std::numeric_limits<VstIntPtr>::max(),
                                        std::numeric_limits<VstIntPtr>::min()});
            case 1:
                return static_cast<VstIntPtr>(engine());
            default:
                return static_cast<VstIntPtr>(between(-4, 4096));
        }
    }

    std::int32_t anyFrames() {
        // Four in six blocks have 1..1024 frames, one in six has 2048..8192, and one in six comes
        // from the edge list, which includes zero, negative counts and INT32_MIN.
        switch (between(0, 5)) {
            case 0:
                return pick<std::int32_t>(
                    {0, -1, -512, std::numeric_limits<std::int32_t>::min(), 1});
            case 1:
                return static_cast<std::int32_t>(between(2048, 8192));
            default:
                return static_cast<std::int32_t>(between(1, 1024));
        }
    }

  private:
    std::mt19937_64 engine;
};

// stored mirrors parameters 0 and 1 as the host last set them. Its initial values must equal the
// module's defaults, or a getParameter before any setParameter fails.
struct Instance {
    AEffect* effect = nullptr;
    // Sticky: after one poisoned block, this instance never gets a finiteness check again.
    bool inputsFinite = true;  // every sample ever fed was finite
    float stored[2] = {1.0f, 0.125f};
};

struct Counts {
    std::uint64_t sequences = 0;
    std::uint64_t calls = 0;
    std::uint64_t dispatcherCalls = 0;
    std::uint64_t processCalls = 0;
    std::uint64_t parameterCalls = 0;
    std::uint64_t instancesMade = 0;
    std::uint64_t finiteChecks = 0;  // blocks whose outputs had to be finite
};

// Any NaN matches any NaN regardless of payload or sign. Every other value must match bit for bit,
// so -0.0f and 0.0f differ here, whereas == treats them as equal.
bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// NaN and the infinities fail isfinite, so they are never sane.
bool sane(float parameter) {
    return std::isfinite(parameter) && std::fabs(parameter) <= kSaneSpeed;
}

class Torture {
  public:
    // One object runs one sequence. The counts are shared by reference across all sequences of the
    // test.
    Torture(VstPluginMainProc entry, std::uint64_t seed, Counts& counts)
        : entry(entry), random(seed), counts(counts) {}

    // Empty when the sequence passed; else what broke, at which step.
    std::string run() {
        const int steps = static_cast<int>(random.between(100, 400));
        const int initial = static_cast<int>(random.between(1, kMaxInstances));
        for (int i = 0; i < initial; ++i) {
            makeInstance();
        }
        // Stops at the first failure. The closing loop below still runs, so no instance outlives
        // the sequence.
        for (step = 0; step < steps && failure.empty(); ++step) {
            const std::int64_t action = random.between(0, 99);
            // An earlier effClose may have removed the last instance; this gives the step a target
            // again.
            if (instances.empty()) {
                makeInstance();
            }
            Instance& target = instances[static_cast<std::size_t>(
                random.between(0, static_cast<std::int64_t>(instances.size()) - 1))];
            // Out of 100 draws: 45 go to a random opcode, 10 to lifecycle opcodes, 13 to
            // setParameter, 4 to getParameter, 24 to processing, 2 to a new instance, and 2 to a
            // refused creation.
            if (action < 45) {
                dispatch(target, static_cast<std::int32_t>(random.between(-2, 90)));
            } else if (action < 55) {
                // The lifecycle opcodes, far more often than one in 93.
                dispatch(target, random.pick<std::int32_t>(
                                     {effOpen, effMainsChanged, effMainsChanged, effSetSampleRate,
                                      effSetBlockSize, effStartProcess, effStopProcess}));
            } else if (action < 68) {
                setParameter(target);
            } else if (action < 72) {
                getParameter(target);
            } else if (action < 96) {
                process(target);
            } else if (action < 98) {
                if (instances.size() < kMaxInstances) {
                    makeInstance();
                }
            } else {
                refusedCreation();
            }
        }
        // Closing from the back keeps the remaining indices valid and leaves liveRecords empty for
        // the next sequence.
        while (!instances.empty()) {
            close(instances.size() - 1);
        }
        ++counts.sequences;
        return failure;
    }

  private:
    // Keeps only the first failure, prefixed with its step.
    void fail(const std::string& what) {
        if (failure.empty()) {
            failure = "step " + std::to_string(step) + ": " + what;
        }
    }

    void makeInstance() {
        AEffect* effect = entry(hostCallback);
        ++counts.calls;
        if (effect == nullptr) {
            fail("the entry point answered null");
            return;
        }
        // A record with the wrong magic is still registered, so it is closed like the others.
        if (effect->magic != kEffectMagic) {
            fail("the record's magic is wrong");
        }
        liveRecords.insert(effect);
        instances.push_back(Instance{effect});
        ++counts.instancesMade;
    }

    // A host that answers 0 to the version probe gets null and leaks nothing.
    void refusedCreation() {
        // The refusal flag is raised only around this one entry call. If an instance comes back
        // anyway, it is kept, so it still gets closed at the end.
        refuseVersionProbe.store(true);
        AEffect* effect = entry(hostCallback);
        refuseVersionProbe.store(false);
        ++counts.calls;
        if (effect != nullptr) {
            fail("a refused version probe still made an instance");
            liveRecords.insert(effect);
            instances.push_back(Instance{effect});
        }
    }

    void close(std::size_t which) {
        AEffect* effect = instances[which].effect;
        // The record is erased from liveRecords only after effClose returns, so callbacks made
        // during the close still count as live.
        const VstIntPtr result = effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        ++counts.calls;
        ++counts.dispatcherCalls;
        liveRecords.erase(effect);
        // Erasing shifts the later elements and invalidates the reference the caller holds;
        // dispatch returns right after calling close for that reason.
        instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(which));
        if (result != 1) {
            fail("effClose answered " + std::to_string(result));
        }
    }

    void dispatch(Instance& target, std::int32_t opcode) {
        if (opcode == effClose) {
            // target refers to an element of instances, so the pointer difference gives its index.
            close(static_cast<std::size_t>(&target - instances.data()));
            return;
        }
        const std::int32_t index = random.anyIndex();
        VstIntPtr value = random.anyValue();
        const float opt = random.anyFloat();
        void* ptr = nullptr;
        // prepare receives the opcode, value, ptr and the generator for this call. verify then
        // returns null when the result is acceptable, or text naming what broke.
        call.prepare(opcode, value, ptr, random);
        AEffect* effect = target.effect;
        const VstIntPtr result = effect->dispatcher(effect, opcode, index, value, ptr, opt);
        ++counts.calls;
        ++counts.dispatcherCalls;
        if (const char* broken = call.verify(result)) {
            fail("opcode " + std::to_string(opcode) + " index " + std::to_string(index) + ": " +
                 broken);
        }
    }

    void setParameter(Instance& target) {
        // Indices other than 0 and 1 are sent as well, but only those two are mirrored in stored.
        const std::int32_t index = random.pick<std::int32_t>({0, 1, 0, 1, -1, 2, 1000});
        const float value = random.anyFloat();
        target.effect->setParameter(target.effect, index, value);
        ++counts.calls;
        ++counts.parameterCalls;
        if (index == 0 || index == 1) {
            // The exact value sent is stored, so the module must hand back even NaN, infinity or
            // -0.0 unchanged, with NaN compared as described in sameFloat.
            target.stored[index] = value;
        }
    }

    void getParameter(Instance& target) {
        const std::int32_t index = random.pick<std::int32_t>({0, 1, -1, 2});
        const float value = target.effect->getParameter(target.effect, index);
        ++counts.calls;
        ++counts.parameterCalls;
        // Out-of-range indices are read back only to see that the call survives; their values are
        // not checked.
        if ((index == 0 || index == 1) && !sameFloat(value, target.stored[index])) {
            fail("parameter " + std::to_string(index) + " came back changed");
        }
    }

    template <class Sample>
    struct Block {
        // Inputs of exactly the block's size, so AddressSanitizer sees any read
        // beyond; outputs with guard samples behind, so any write beyond shows.
        std::array<std::unique_ptr<Sample[]>, 2> input;
        std::array<std::vector<Sample>, 2> output;
        Sample* inputs[2];
        Sample* outputs[2];
    };

    void process(Instance& target) {
        // Of six kinds, 0..2 use double precision (1/2), 3..4 use single-precision replacing
        // (1/3), and 5 uses accumulating (1/6).
        const int kind = static_cast<int>(random.between(0, 5));
        if (kind < 3) {
            processBlock<double>(target, target.effect->processDoubleReplacing, "double");
        } else if (kind < 5) {
            processBlock<float>(target, target.effect->processReplacing, "single");
        } else {
            processBlock<float>(target, target.effect->process, "accumulating");
        }
    }

    template <class Sample, class Proc>
    void processBlock(Instance& target, Proc proc, const char* precision) {
        const std::int32_t frames = random.anyFrames();
        // A zero or negative frame count allocates empty buffers, yet frames itself reaches the
        // module unchanged.
        const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        // In place 20% of the time; poisoned 3% of the time.
        const bool inPlace = random.chance(0.2);
        const bool poisoned = random.chance(0.03);
        Block<Sample> block;
        for (int c = 0; c < 2; ++c) {
            block.input[c].reset(new Sample[count]);
            for (std::size_t i = 0; i < count; ++i) {
                block.input[c][i] = static_cast<Sample>(random.unit());
            }
            if (poisoned && count > 0) {
                // A poisoned block gets one NaN or infinite sample at a random frame of each
                // channel.
                block.input[c][static_cast<std::size_t>(
                    random.between(0, static_cast<std::int64_t>(count) - 1))] =
                    random.pick<Sample>({std::numeric_limits<Sample>::quiet_NaN(),
                                         std::numeric_limits<Sample>::infinity(),
                                         -std::numeric_limits<Sample>::infinity()});
                target.inputsFinite = false;
            }
            // Each channel holds count + 16 samples set to the guard value, after which the first
            // count samples are zeroed. The accumulating process therefore adds onto zeros.
            block.output[c].assign(count + kGuardSamples, static_cast<Sample>(kGuardValue));
            std::fill_n(block.output[c].begin(), count, Sample(0));
            block.inputs[c] = block.input[c].get();
            block.outputs[c] = block.output[c].data();
        }
        AEffect* effect = target.effect;
        // In place, the output array is the input array, so the module overwrites the exact-size
        // inputs. An overrun there is caught only by AddressSanitizer, not by the guards.
        proc(effect, block.inputs, inPlace ? block.inputs : block.outputs, frames);
        ++counts.calls;
        ++counts.processCalls;

        const std::string where =
            std::string(precision) + " block of " + std::to_string(frames) + " frames";
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = count; i < block.output[c].size(); ++i) {
                if (block.output[c][i] != static_cast<Sample>(kGuardValue)) {
                    fail(where + ": wrote past the output block");
                    return;
                }
            }
        }
        // Only the speed is tested against the bound; any stored length, NaN included, must still
        // give finite output.
        if (!target.inputsFinite || !sane(target.stored[0])) {
            return;
        }
        ++counts.finiteChecks;
        for (int c = 0; c < 2; ++c) {
            // In place, the results are in the input buffers.
            const Sample* out = inPlace ? block.inputs[c] : block.outputs[c];
            for (std::size_t i = 0; i < count; ++i) {
                if (!std::isfinite(out[i])) {
                    char detail[160];
                    std::snprintf(
                        detail, sizeof detail, ": channel %d frame %zu is %g (speed %g, length %g)",
                        c, i, static_cast<double>(out[i]), static_cast<double>(target.stored[0]),
                        static_cast<double>(target.stored[1]));
                    fail(where + detail);
                    return;
                }
            }
        }
    }

    VstPluginMainProc entry;
    Random random;
    Counts& counts;
    std::vector<Instance> instances;
    kavro::reliability::DispatcherCall call;
    int step = 0;
    std::string failure;
};

using HostTorture = kavro_test::LoadedModuleTest;

TEST_F(HostTorture, RandomHostCallSequencesBreakNothing) {
    installSeedReporter();
    // A non-zero replay seed runs exactly one sequence and ignores KAVRO_TORTURE_SEQUENCES.
    const std::uint64_t replay = envNumber("KAVRO_TORTURE_SEED", 0);
    const std::uint64_t sequences =
        replay != 0 ? 1 : envNumber("KAVRO_TORTURE_SEQUENCES", kDefaultSequences);
    Counts counts;
    std::vector<std::string> failures;
    for (std::uint64_t i = 0; i < sequences; ++i) {
        const std::uint64_t seed = replay != 0 ? replay : kDefaultBaseSeed + i;
        // The seed is stored before the flag is set, so a death callback that sees the flag also
        // sees this sequence's seed.
        runningSeed.store(seed);
        sequenceRunning.store(true);
        Torture torture(entry, seed, counts);
        const std::string failure = torture.run();
        sequenceRunning.store(false);
        if (!failure.empty()) {
            failures.push_back("KAVRO_TORTURE_SEED=" + std::to_string(seed) + " " + failure);
        }
    }
    std::printf("host torture: %" PRIu64 " sequences, %" PRIu64 " host calls (%" PRIu64
                " dispatcher, %" PRIu64 " processing, %" PRIu64 " parameter, %" PRIu64
                " instances made; %" PRIu64 " blocks checked finite)\n",
                counts.sequences, counts.calls, counts.dispatcherCalls, counts.processCalls,
                counts.parameterCalls, counts.instancesMade, counts.finiteChecks);
    RecordProperty("sequences", std::to_string(counts.sequences));
    RecordProperty("calls", std::to_string(counts.calls));

    // Dead-record callbacks are counted across the whole run, so one check covers every sequence.
    EXPECT_EQ(callbacksFromDeadRecords.load(), 0) << "a closed instance called the host";
    EXPECT_TRUE(liveRecords.empty());
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
    // Guards the harness itself: a run that made no checked block or reached
    // no instance proves nothing.
    EXPECT_GT(counts.finiteChecks, 0U);
    // Each sequence starts with at least one instance, unless the entry point answered null.
    EXPECT_GE(counts.instancesMade, counts.sequences);
}

}  // namespace
