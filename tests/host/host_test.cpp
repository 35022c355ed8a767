// The host library against the test modules, Kavro and a third-party plug-in.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <sys/stat.h>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "test_plugin.h"
#include "vst2_instance.h"

using namespace kavro::host;

namespace {

// The stats of a test module, through its exported function. The module is
// already loaded by the host library, so dlopen returns the same copy.
KavroTestStats* statsOf(const char* path) {
#ifdef _WIN32
    // LoadLibraryA on a module that is already loaded returns that copy and raises its reference
    // count, which is never released here.
    HMODULE handle = LoadLibraryA(path);
    if (!handle)
        return nullptr;
    auto proc = reinterpret_cast<KavroTestStatsProc>(
        reinterpret_cast<void*>(GetProcAddress(handle, "kavroTestStats")));
#else
    // RTLD_NOLOAD returns a handle only if the module is already loaded; otherwise a plain dlopen
    // loads it, as when stats are taken before any instance is created.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        handle = dlopen(path, RTLD_NOW);
    }
    if (!handle) {
        return nullptr;
    }
    auto proc = reinterpret_cast<KavroTestStatsProc>(dlsym(handle, "kavroTestStats"));
#endif
    // Keep the module loaded for the rest of the test binary, so the counters
    // survive the host library unloading it.
    return proc ? proc() : nullptr;
}

// Only the rate and block size are set; every other Settings field keeps its default.
Settings settings(double rate, int block) {
    Settings s;
    s.sampleRate = rate;
    s.blockSize = block;
    return s;
}

// stat succeeds for directories as well as files, which is enough to decide whether the
// third-party test can run.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// With a null effect no session can be found, so only the version is answered; the capability
// query and the time request answer 0.
TEST(HostCallback, AnswersVersionSampleRateBlockSizeAndZero) {
    EXPECT_EQ(hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    // No session known: sample rate and block size are not served.
    EXPECT_EQ(hostCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(hostCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(hostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
}

TEST(HostModule, GainModuleLifecycle) {
    KavroTestStats* stats = statsOf(KAVRO_TEST_GAIN_PATH);
    ASSERT_NE(stats, nullptr);
    // The counters live in the loaded module and accumulate across tests in this binary, so they
    // are compared against this snapshot rather than against absolute numbers.
    const KavroTestStats before = *stats;
    {
        auto created = Vst2Instance::create(KAVRO_TEST_GAIN_PATH, settings(48000.0, 256));
        ASSERT_TRUE(created.ok()) << created.error().message;
        Vst2Instance instance = std::move(*created);
        // The constructor's requests found the session being created.
        EXPECT_EQ(stats->probeAnswer, 2400);
        EXPECT_EQ(stats->ctorSampleRate, 48000);
        EXPECT_EQ(stats->ctorBlockSize, 256);
        EXPECT_EQ(stats->ctorUnknownAnswer, 0);
        EXPECT_EQ(stats->opened, before.opened + 1);
        EXPECT_EQ(stats->lastSampleRate, 48000.0f);
        EXPECT_EQ(stats->lastBlockSize, 256);
        // Requests after creation reach the session through the record.
        EXPECT_EQ(hostCallback(instance.effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.f),
                  48000);
        EXPECT_EQ(hostCallback(instance.effect(), audioMasterGetBlockSize, 0, 0, nullptr, 0.f),
                  256);

        EXPECT_EQ(instance.numInputs(), 2);
        EXPECT_EQ(instance.numOutputs(), 2);
        EXPECT_EQ(instance.numParams(), 1);
        // fourCharText renders the unique ID as four characters.
        EXPECT_EQ(fourCharText(instance.uniqueId()), "Tgan");
        EXPECT_TRUE(instance.canDoubleReplacing());
        EXPECT_EQ(instance.effectName(), "TestGain");
        EXPECT_EQ(instance.vendorString(), "Kavro Tests");
        EXPECT_EQ(instance.productString(), "Test Gain Module");
        EXPECT_EQ(instance.vendorVersion(), 7);
        EXPECT_EQ(instance.programName(), "Init");
        EXPECT_EQ(instance.paramName(0), "Gain");
        EXPECT_EQ(instance.paramLabel(0), "x");
        // An overlong text is read whole and terminated, not overflowed.
        EXPECT_EQ(instance.paramDisplay(0), "0.500000-overlong");
        // Index 5 is beyond the module's single parameter and reads back as empty text.
        EXPECT_EQ(instance.paramName(5), "");

        instance.setParameter(0, 0.25f);
        EXPECT_EQ(instance.getParameter(0), 0.25f);

        // Move the instance: still exactly one close at the end.
        Vst2Instance moved = std::move(instance);
        // A resume in double precision shows up in the module as lastPrecision 1 and one more
        // mainsOn.
        moved.resume(Precision::Double);
        EXPECT_TRUE(moved.running());
        EXPECT_EQ(stats->lastPrecision, 1);
        EXPECT_EQ(stats->mainsOn, before.mainsOn + 1);

        std::vector<double> l(256, 1.0), r(256, -0.5), ol(256), orr(256);
        double* in[] = {l.data(), r.data()};
        double* out[] = {ol.data(), orr.data()};
        // Each output sample is half its input: 1.0 gives 0.5 and -0.5 gives -0.25.
        ASSERT_TRUE(moved.process(in, out, 256));
        EXPECT_EQ(ol[10], 0.5);
        EXPECT_EQ(orr[10], -0.25);
        // 257 frames is one more than the 256 the instance was created with.
        EXPECT_FALSE(moved.process(in, out, 257)) << "blocks beyond the block size are refused";

        std::vector<float> fl(100, 1.0f), fr(100, 1.0f), fol(100), forr(100);
        float* fin[] = {fl.data(), fr.data()};
        float* fout[] = {fol.data(), forr.data()};
        // Precision is switched by resuming again; the module then reports lastPrecision 0.
        moved.resume(Precision::Single);
        EXPECT_EQ(stats->lastPrecision, 0);
        ASSERT_TRUE(moved.process(fin, fout, 100));
        EXPECT_EQ(fol[99], 0.5f);
        // Nothing has been closed yet, neither by the move nor by the resumes.
        EXPECT_EQ(stats->closed, before.closed);
    }
    // Leaving the scope destroys both the moved-from and the moved-to instance, yet the module
    // sees exactly one close, and every mainsOn and startProcess has its matching off and stop.
    EXPECT_EQ(stats->closed, before.closed + 1);
    EXPECT_EQ(stats->mainsOff, stats->mainsOn);
    EXPECT_EQ(stats->stopProcess, stats->startProcess);
}

// Both instances come from the same module; each effect pointer resolves to its own settings, and
// changing b's rate leaves its block size at 128.
TEST(HostModule, TwoInstancesHaveTheirOwnSessions) {
    auto a = Vst2Instance::create(KAVRO_TEST_GAIN_PATH, settings(44100.0, 64));
    auto b = Vst2Instance::create(KAVRO_TEST_GAIN_PATH, settings(96000.0, 128));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(hostCallback(a->effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.f), 44100);
    EXPECT_EQ(hostCallback(b->effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.f), 96000);
    b->setSampleRate(22050.0);
    EXPECT_EQ(hostCallback(b->effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.f), 22050);
    EXPECT_EQ(hostCallback(b->effect(), audioMasterGetBlockSize, 0, 0, nullptr, 0.f), 128);
}

// The module offers only single precision, so double buffers are refused and the 7.0 already in
// the output stays untouched.
TEST(HostModule, SinglePrecisionOnlyModule) {
    auto created = Vst2Instance::create(KAVRO_TEST_MONO_PATH, settings(44100.0, 32));
    ASSERT_TRUE(created.ok()) << created.error().message;
    Vst2Instance& instance = *created;
    EXPECT_EQ(instance.numInputs(), 1);
    EXPECT_FALSE(instance.supports(Precision::Double));
    EXPECT_TRUE(instance.supports(Precision::Single));
    std::vector<double> in(32, 1.0), out(32, 7.0);
    double* i[] = {in.data()};
    double* o[] = {out.data()};
    EXPECT_FALSE(instance.process(i, o, 32));
    EXPECT_EQ(out[0], 7.0) << "nothing processed";
}

// The module declares exactly kMaxChannels each way and is accepted; the TooManyChannels case
// below shows 257 being refused.
TEST(HostModule, AcceptsTheMostChannels) {
    auto created = Vst2Instance::create(KAVRO_TEST_WIDEST_PATH, Settings{});
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->numInputs(), kMaxChannels);
    EXPECT_EQ(created->numOutputs(), kMaxChannels);
}

// The module is loaded first and the instance created from it; entryName reports "main" when that
// is the export the loader found.
TEST(HostModule, FallsBackToMain) {
    auto module = Vst2Module::load(KAVRO_TEST_MAIN_ONLY_PATH);
    ASSERT_TRUE(module.ok()) << module.error().message;
    EXPECT_EQ(module->entryName(), "main");
    auto created = Vst2Instance::create(*module, Settings{});
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->effectName(), "TestGain");
}

// A module the host must refuse: where it is, what kind of error that is and
// a word of the cause the message must carry (besides the kind and the path).
struct ErrorCase {
    const char* name;
    // A function rather than a string, so the path is computed when the test runs; textFilePath
    // writes its file at that moment.
    std::string (*path)();
    ErrorKind kind;
    const char* cause;  // null: not ours to predict
};

// The temporary stream is flushed and closed at the end of its statement, before the path is
// returned; each call overwrites the file.
std::string textFilePath() {
    std::string path = ::testing::TempDir() + "kavro_not_a_library.so";
    std::ofstream(path) << "this is plain text, not a shared library\n";
    return path;
}

const ErrorCase kErrorCases[] = {
    {"Missing", [] { return std::string("/nonexistent/dir/Nothing.so"); },
     ErrorKind::LibraryNotFound, "no such file"},
    // The cause is the platform loader's own text.
    {"PlainText", textFilePath, ErrorKind::NotALibrary, nullptr},
    {"Directory", [] { return ::testing::TempDir(); }, ErrorKind::NotALibrary, "is a directory"},
    {"NoEntryPoint", [] { return std::string(KAVRO_TEST_NO_ENTRY_PATH); },
     ErrorKind::EntryPointMissing, "VSTPluginMain"},
    {"EntryReturnsNull", [] { return std::string(KAVRO_TEST_REFUSE_PATH); },
     ErrorKind::CreationRefused, "returned no effect"},
    {"BadMagic", [] { return std::string(KAVRO_TEST_BAD_MAGIC_PATH); }, ErrorKind::BadMagic,
     "'VstP'"},
    {"TooManyChannels", [] { return std::string(KAVRO_TEST_TOO_WIDE_PATH); },
     ErrorKind::BadDescriptor, "channel counts out of range (257 in, 257 out)"},
};

// Only the name is printed, so a failure report shows the case rather than the raw bytes of the
// struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class HostErrors : public ::testing::TestWithParam<ErrorCase> {};

// The message must begin with describe(kind) (rfind at position 0 tests for a prefix), must
// contain the path and, when given, the cause, and must stay on one line.
TEST_P(HostErrors, RefusedWithKindPathAndCause) {
    const ErrorCase& c = GetParam();
    const std::string path = c.path();
    auto r = Vst2Instance::create(path, Settings{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    const std::string& message = r.error().message;
    EXPECT_EQ(message.rfind(describe(c.kind), 0), 0u) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    if (c.cause != nullptr) {
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
}

// The cases are named after ErrorCase::name, e.g.
// Modules/HostErrors.RefusedWithKindPathAndCause/BadMagic.
INSTANTIATE_TEST_SUITE_P(Modules, HostErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The module answers the version probe and then refuses; taking its stats first keeps it loaded,
// so probeAnswer is still readable after the failed create.
TEST(HostErrorsAfterProbe, CreationRefusedAfterTheVersionProbe) {
    KavroTestStats* stats = statsOf(KAVRO_TEST_PICKY_PATH);  // keeps the module loaded
    ASSERT_NE(stats, nullptr);
    auto r = Vst2Instance::create(KAVRO_TEST_PICKY_PATH, Settings{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::CreationRefused);
    EXPECT_EQ(stats->probeAnswer, 2400);
}

// The 2048 samples are processed in four blocks of 512, the block size given at creation.
TEST(HostKavro, LoadsAndDelaysBy257) {
    auto created = Vst2Instance::create(KAVRO_PLUGIN_PATH, settings(44100.0, 512));
    ASSERT_TRUE(created.ok()) << created.error().message;
    Vst2Instance& kavro = *created;
    EXPECT_EQ(kavro.effectName(), "Kavro");
    EXPECT_EQ(kavro.vendorString(), "Quorla");
    EXPECT_EQ(kavro.productString(), "Kavro");
    EXPECT_EQ(kavro.vendorVersion(), 1001);
    EXPECT_EQ(fourCharText(kavro.uniqueId()), "QKvr");
    EXPECT_EQ(kavro.numInputs(), 2);
    EXPECT_EQ(kavro.numOutputs(), 2);
    EXPECT_EQ(kavro.numParams(), 2);
    EXPECT_EQ(kavro.initialDelay(), 0);
    EXPECT_TRUE(kavro.canDoubleReplacing());
    EXPECT_EQ(kavro.paramName(0), "SPEED x ");
    EXPECT_EQ(kavro.paramName(1), "LENGTH ");
    EXPECT_EQ(kavro.paramLabel(1), "samples");
    EXPECT_EQ(kavro.paramDisplay(1), "4608");
    EXPECT_EQ(kavro.getParameter(0), 1.0f);
    EXPECT_EQ(kavro.getParameter(1), 0.125f);
    EXPECT_EQ(kavro.programName(), "Default");

    kavro.resume(Precision::Double);
    const std::size_t n = 2048;
    std::vector<double> l(n), r(n), ol(n), orr(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<double>(i);
        l[i] = std::sin(x * 0.01) * 0.5;
        r[i] = std::cos(x * 0.017) * 0.25;
    }
    for (std::size_t start = 0; start < n; start += 512) {
        double* in[] = {l.data() + start, r.data() + start};
        double* out[] = {ol.data() + start, orr.data() + start};
        ASSERT_TRUE(kavro.process(in, out, 512));
    }
    // The first 257 samples are left unchecked; from sample 257 on, each output must equal the
    // input 257 samples earlier exactly, e.g. ol[300] == l[43], across block boundaries.
    for (std::size_t i = 257; i < n; ++i) {
        ASSERT_EQ(ol[i], l[i - 257]) << i;
        ASSERT_EQ(orr[i], r[i - 257]) << i;
    }
}

TEST(HostThirdParty, DragonflyReverb) {
#ifndef __LP64__
    // The Debian package is a 64-bit Linux module: 32-bit and Windows builds cannot load it.
    GTEST_SKIP() << "the installed plug-in is a 64-bit Linux module";
#endif
    // The test is skipped rather than failed when this plug-in is not installed.
    const std::string path = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    if (!fileExists(path)) {
        GTEST_SKIP() << "dragonfly-reverb-vst is not installed (" << path << " absent)";
    }
    auto created = Vst2Instance::create(path, settings(48000.0, 256));
    ASSERT_TRUE(created.ok()) << created.error().message;
    Vst2Instance& plugin = *created;
    EXPECT_FALSE(plugin.effectName().empty());
    EXPECT_GT(plugin.numParams(), 0);
    ASSERT_EQ(plugin.numInputs(), 2);
    ASSERT_EQ(plugin.numOutputs(), 2);
    for (int i = 0; i < plugin.numParams(); ++i) {
        // Names, displays and labels read without overflow.
        EXPECT_LT(plugin.paramName(i).size(), 512u);
        (void)plugin.paramDisplay(i);
        (void)plugin.paramLabel(i);
    }
    const Precision precision =
        plugin.supports(Precision::Double) ? Precision::Double : Precision::Single;
    plugin.resume(precision);
    std::vector<float> l(256), r(256), ol(256), orr(256);
    double energy = 0;
    // 40 blocks of 256 frames carry a single unit impulse in the first sample of block 0 and
    // silence afterwards; every output sample must be finite, and the sum of squared outputs must
    // end above zero.
    for (int block = 0; block < 40; ++block) {
        for (std::size_t i = 0; i < 256; ++i) {
            l[i] = r[i] = (block == 0 && i == 0) ? 1.0f : 0.0f;
        }
        float* in[] = {l.data(), r.data()};
        float* out[] = {ol.data(), orr.data()};
        ASSERT_TRUE(plugin.process(in, out, 256));
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i]));
            energy += ol[i] * ol[i] + orr[i] * orr[i];
        }
    }
    EXPECT_GT(energy, 0.0) << "the reverb answers an impulse";
}
