// What kavro-render delivers, run as a subprocess: the container the output's
// name asks for, every frame in the file (past 4 GiB too) or a failure, the
// output's folder as it was after an error or a signal, special files left
// alone, and the same bytes for the same render.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "test_support.h"

using namespace kavro;
using test::expectFailure;
using test::kOutput;
using test::kUsage;
using test::runTool;
using test::sortedEntries;

namespace {

// Every render here goes through the gain plug-in whose path the build supplies, passed as a
// single --plugin=... argument so it can be appended to any argument list.
const std::string kGain = "--plugin=" + std::string(KAVRO_TEST_GAIN_PATH);

// Stays all zeros when the file cannot be opened, and zero matches no SF_FORMAT constant, so a
// missing or unreadable output fails the format checks.
struct Sound {
    int major = 0;
    int subtype = 0;
    sf_count_t frames = 0;
    int rate = 0;
};

// libsndfile packs the container and the encoding into one format word: TYPEMASK keeps the
// container (WAV, FLAC, ...) and SUBMASK the encoding (FLOAT, PCM_24, ...). Only the header is
// read; the file is closed at once.
Sound soundOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return {};
    }
    sf_close(file);
    return {info.format & SF_FORMAT_TYPEMASK, info.format & SF_FORMAT_SUBMASK, info.frames,
            info.samplerate};
}

// Answers up to `count` bytes from the start of the file. A shorter file gives a shorter string
// and a missing one gives an empty string, because gcount is 0 then. Callers use it to check the
// four-byte magic, "RIFF" or "RF64".
std::string firstBytes(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The tool started in the background, its stdout and stderr in `logs`.
pid_t startTool(const std::vector<std::string>& arguments, const std::string& logs,
                int stdoutFd = -1) {
    // Answers the child's pid, which callers check before they signal or wait. `logs` is a
    // different folder from the render's, so out.txt and err.txt never show up among the entries
    // the tests compare.
    return kavro::test::spawnTool(KAVRO_RENDER_PATH, arguments, logs + "/out.txt",
                                  logs + "/err.txt", stdoutFd);
}

// The render's temporary file is hidden and named after the output, so the prefix only matches
// while the output is "out.wav". rfind(prefix, 0) == 0 is a starts-with test.
bool hasTemporaryFile(const test::TempDir& dir) {
    for (const auto& name : dir.entries()) {
        if (name.rfind(".out.wav.kavro-", 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each output name must give the container and encoding listed in its case. The extension is
// matched whatever its case (OUT.WAV, out.Aiff). A 16-bit FLAC input still comes out as pcm24, the
// best FLAC holds.
TEST(RenderOutput, TheNamePicksTheContainerAndItsBestFormat) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 48000, test::testSignal(2, 4800));
    test::writeAudio(dir / "in.flac", 2, 48000, test::testSignal(2, 4800),
                     SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    struct Case {
        std::string input;
        std::string output;
        int major;
        int subtype;
        bool lossy;
    };
    // WAV, RF64, W64, AIFF and CAF get float samples. Opus lives in an Ogg container with the OPUS
    // subtype. MP3 has its own major format.
    const std::vector<Case> cases = {
        {"in.wav", "out.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, false},
        {"in.wav", "OUT.WAV", SF_FORMAT_WAV, SF_FORMAT_FLOAT, false},
        {"in.wav", "out.rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, false},
        {"in.wav", "out.w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, false},
        {"in.wav", "out.aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, false},
        {"in.wav", "out.Aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, false},
        {"in.wav", "out.caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, false},
        {"in.flac", "out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, false},
        {"in.wav", "out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
        {"in.wav", "out.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
        {"in.wav", "out.mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        auto r = runTool({c.input, c.output, kGain, "--quiet"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const Sound sound = soundOf(dir / c.output);
        EXPECT_EQ(sound.major, c.major);
        EXPECT_EQ(sound.subtype, c.subtype);
        EXPECT_EQ(sound.rate, 48000);
        // Frame counts are compared only for the lossless containers; the lossy ones are checked
        // for format and rate alone.
        if (!c.lossy) {
            EXPECT_EQ(sound.frames, 4800);
        }
    }
    // A small .wav stays a plain RIFF file.
    EXPECT_EQ(firstBytes(dir / "out.wav", 4), "RIFF");
    // An explicit format the container holds.
    auto r = runTool({"in.flac", "pcm16.flac", kGain, "--quiet", "--format", "pcm16"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soundOf(dir / "pcm16.flac").subtype, SF_FORMAT_PCM_16);
}

// Each case must fail as a usage error whose message holds `fragment`, and the folder must be left
// as `before` with no output file.
TEST(RenderOutput, NamesFormatsAndSizesItCannotServeAreUsageErrors) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    const auto before = sortedEntries(dir);
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string fragment;
    };
    // Every case with an unknown or missing extension, including "-" and a bare trailing dot,
    // expects the whole list of known extensions in the message.
    const std::string known = ".wav, .rf64, .w64, .aif, .aiff, .caf, .flac, .ogg, .opus, .mp3";
    // The block limit of 16384 is enforced in every --block form: a single size, a comma list, and
    // the upper end of a random range.
    const std::vector<Case> cases = {
        {{"in.wav", "b.txt"}, "b.txt", known},
        {{"in.wav", "-"}, "-", known},
        {{"in.wav", "noextension"}, "noextension", known},
        {{"in.wav", "b."}, "b.", known},
        {{"in.wav", "b.flac", "--format", "float"}, "b.flac", "holds pcm24, pcm16"},
        {{"in.wav", "b.ogg", "--format", "pcm16"}, "b.ogg", "takes no --format"},
        {{"in.wav", "b.mp3", "--format", "float"}, "b.mp3", "takes no --format"},
        {{"in.wav", "b.opus"}, "b.opus", "8000, 12000, 16000, 24000, 48000"},
        {{"in.wav", "b.wav", "--block", "16385"}, "b.wav", "1 to 16384"},
        {{"in.wav", "b.wav", "--block", "1000000"}, "b.wav", "1 to 16384"},
        {{"in.wav", "b.wav", "--block", "512,16385,loop"}, "b.wav", "1 to 16384"},
        {{"in.wav", "b.wav", "--block", "random:1:16385"}, "b.wav", "1 to 16384"},
        {{"in.wav", "b.wav", "--param", "0=0.5", "--param", "gain=0.2"}, "b.wav", "once"},
        {{"in.wav", "b.wav", "--compensate", "-1"}, "b.wav", "--compensate"},
        {{"in.wav", "b.wav", "--compensate", "soon"}, "b.wav", "--compensate"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        // The plug-in goes last, so each case has a valid plug-in and the failure can only come
        // from the option under test.
        auto args = c.args;
        args.push_back(kGain);
        expectFailure(runTool(args, dir.path), kUsage, c.fragment, dir, before, dir / c.output);
    }
}

TEST(RenderOutput, SpecialFilesAreLeftAsTheyAre) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    // Creating a device node usually needs privilege. When mknod fails, the device case is dropped
    // and recorded as a failure, and the fifo and socket cases still run.
    const bool device = ::mknod((dir / "null.wav").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    {
        // The bound socket's path stays in the folder after the descriptor is closed, which leaves
        // a socket file to render onto.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir / "socket.wav";
        // sun_path has a fixed size, so a long temporary path must be rejected before strcpy
        // copies it.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    std::vector<std::pair<std::string, mode_t>> specials = {{"fifo.wav", S_IFIFO},
                                                            {"socket.wav", S_IFSOCK}};
    if (device) {
        specials.emplace_back("null.wav", S_IFCHR);
    } else {
        ADD_FAILURE() << "mknod is not allowed here: the device case did not run";
    }
    // Taken after the special files exist, so each run must leave every one of them in place and
    // add nothing.
    const auto before = sortedEntries(dir);
    for (const auto& [name, type] : specials) {
        // --overwrite makes no difference: the render refuses with an output error either way.
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(name + (overwrite ? " --overwrite" : ""));
            std::vector<std::string> args = {"in.wav", name, kGain};
            if (overwrite) {
                args.push_back("--overwrite");
            }
            auto r = runTool(args, dir.path);
            EXPECT_EQ(r.status, kOutput) << r.err;
            EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
            struct stat status {};
            // lstat does not follow links, so the check sees the entry itself; its type must still
            // be the one it was created with.
            ASSERT_EQ(::lstat((dir / name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, type) << "the special file was replaced";
            EXPECT_EQ(sortedEntries(dir), before);
        }
    }
}

TEST(RenderOutput, ASymbolicLinkHasTheFileItPointsToReplaced) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    ::mkdir((dir / "real").c_str(), 0755);
    std::ofstream(dir / "real/target.wav") << "old";
    ASSERT_EQ(::symlink("real/target.wav", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.wav", (dir / "dangling.wav").c_str()), 0);
    const auto before = sortedEntries(dir);

    // An existing link counts as an existing output, so without --overwrite the render stops and
    // the target keeps its old contents.
    auto r = runTool({"in.wav", "link.wav", kGain, "--quiet"}, dir.path);
    EXPECT_EQ(r.status, kOutput) << "an existing link needs --overwrite";
    EXPECT_EQ(test::readFile(dir / "real/target.wav"), "old");

    // link.wav points to an existing file and dangling.wav to one that does not exist yet. With
    // --overwrite both must stay links, and the render lands in the file each one names.
    for (const std::string link : {"link.wav", "dangling.wav"}) {
        SCOPED_TRACE(link);
        r = runTool({"in.wav", link, kGain, "--quiet", "--overwrite"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat status {};
        ASSERT_EQ(::lstat((dir / link).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(soundOf(dir / link).frames, 1000) << "the target holds the render";
    }
    EXPECT_EQ(soundOf(dir / "real/target.wav").frames, 1000);
    EXPECT_EQ(soundOf(dir / "real/new.wav").frames, 1000);
    // The top folder keeps the same entries. The target folder must end up with exactly the two
    // rendered files and no leftover temporary file.
    EXPECT_EQ(sortedEntries(dir), before);
    std::vector<std::string> inReal;
    if (DIR* folder = ::opendir((dir / "real").c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                inReal.push_back(name);
            }
        }
        ::closedir(folder);
    }
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, (std::vector<std::string>{"new.wav", "target.wav"})) << "a file was left";
}

namespace {

// Starts an hour-long render (it is still running when the signal comes),
// waits for its temporary file, sends `signal` and answers the wait status.
int signalMidRender(const test::TempDir& dir, const test::TempDir& logs, int signal) {
    // Absolute paths, because the child's working folder is not `dir`. A 3600 s tail keeps the
    // render running long after the signal arrives.
    const pid_t pid =
        startTool({dir / "in.wav", dir / "out.wav", kGain, "--tail", "3600", "--quiet"}, logs.path);
    // kill(-1, ...) would signal every process this user may signal.
    if (pid <= 0) {
        ADD_FAILURE() << "the render could not be started";
        return -1;
    }
    // Polls every 5 ms for up to 20 s until the temporary file appears. The extra 100 ms lets the
    // signal land while blocks are being written, not at the moment the file is created.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(hasTemporaryFile(dir)) << "the render never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The raw wait status; callers decode it with WIFEXITED, WEXITSTATUS or WTERMSIG.
    return status;
}

// qemu-user keeps the highest real-time signal for itself: a render it runs
// (a cross build's tests) is never sent SIGRTMAX.
bool signalReachesTheRender(int signal) {
    // False only for SIGRTMAX when the tool launcher's command contains "qemu"; every other
    // signal, and every run without qemu, is tested.
    return signal != SIGRTMAX ||
           std::string_view(KAVRO_TOOL_LAUNCHER).find("qemu") == std::string_view::npos;
}

}  // namespace

// Every signal whose default action ends the process.
TEST(RenderOutput, ASignalMidRenderLeavesTheFolderAsItWas) {
    // The logs go to a second folder so they never change the entries of `dir`.
    test::TempDir dir;
    test::TempDir logs;
    test::writeAudio(dir / "in.wav", 2, 48000, test::testSignal(2, 4800));
    const auto before = sortedEntries(dir);
    // The render must catch each of these and exit with 128 plus the signal number, as a shell
    // reports it. For SIGTERM (15) that is 143. It must not simply be killed.
    const int signals[] = {SIGHUP,  SIGTERM,   SIGINT,  SIGPIPE,  SIGQUIT,   SIGUSR1,
                           SIGUSR2, SIGALRM,   SIGXFSZ, SIGXCPU,  SIGVTALRM, SIGPROF,
                           SIGIO,   SIGSTKFLT, SIGPWR,  SIGRTMIN, SIGRTMAX};
    for (const int signal : signals) {
        if (!signalReachesTheRender(signal)) {
            continue;
        }
        SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
        const int status = signalMidRender(dir, logs, signal);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(sortedEntries(dir), before) << "a file was left behind";
    }
}

// A fault cannot be stopped at a block edge: the temporary file goes, and the
// signal still ends the process as it would have.
TEST(RenderOutput, AFaultSignalRemovesTheTemporaryFileAndKeepsItsAction) {
    test::TempDir dir;
    test::TempDir logs;
    test::writeAudio(dir / "in.wav", 2, 48000, test::testSignal(2, 4800));
    const auto before = sortedEntries(dir);
    // With the core-file limit at 0, the renders killed by a fault leave no core dump. The
    // previous limit is restored after the loop.
    rlimit noCore{0, 0};
    rlimit kept{};
    ::getrlimit(RLIMIT_CORE, &kept);
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (const int signal : {SIGSEGV, SIGABRT, SIGBUS}) {
        SCOPED_TRACE(strsignal(signal));
        const int status = signalMidRender(dir, logs, signal);
        // Unlike the signals above, these must still kill the process: it has to end by the same
        // signal, not with an exit code.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(sortedEntries(dir), before) << "a file was left behind";
    }
    ::setrlimit(RLIMIT_CORE, &kept);
}

// Writing past the file-size limit raises SIGXFSZ: the render ends as for any
// other signal. (Ignored on entry, it leaves the write's own error, below.)
TEST(RenderOutput, AFileSizeLimitEndsTheRenderAsASignal) {
    test::TempDir dir;
    // 100000 stereo frames in float make about 800 KB, well past the limit ulimit sets, so the
    // write raises SIGXFSZ partway through.
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 100000));
    const auto before = sortedEntries(dir);
    auto r = runTool({"in.wav", "out.wav", kGain}, dir.path, "ulimit -f 200; ");
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    // A single line on stderr: the one message that reports the signal.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(sortedEntries(dir), before) << "a file was left behind";
}

TEST(RenderOutput, ASummaryIntoAClosedPipeLeavesAFinishedRender) {
    test::TempDir dir;
    test::TempDir logs;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    int ends[2];
    // The write end goes to the render as stdout. With no reader, printing the summary (there is
    // no --quiet here) fails, yet the render must exit 0 with the whole file written.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody reads the summary
    const pid_t pid = startTool({dir / "in.wav", dir / "out.wav", kGain}, logs.path, ends[1]);
    ::close(ends[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readFile(logs / "err.txt");
    EXPECT_EQ(soundOf(dir / "out.wav").frames, 1000);
}

TEST(RenderOutput, AWriteThatFailsIsAnOutputErrorAndLeavesNothing) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 100000));
    const auto before = sortedEntries(dir);
    // Files may grow to 100 KiB; the render needs 800 KB.
    auto r = runTool({"in.wav", "out.wav", kGain}, dir.path, "ulimit -f 200; trap '' XFSZ; ");
    expectFailure(r, kOutput, "out.wav", dir, before, dir / "out.wav");
}

TEST(RenderOutput, RepeatedRendersGiveTheSameBytesAndSoxReadsThemQuietly) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 5000));
    auto r = runTool({"in.wav", "a.wav", kGain, "--quiet"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // A time stamp in the file would differ by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    r = runTool({"in.wav", "b.wav", kGain, "--quiet"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = test::readFile(dir / "a.wav");
    // 5000 frames times 2 channels times 4 float bytes is 40000 bytes, so the file must be at
    // least that large.
    EXPECT_GT(first.size(), 5000u * 8);
    EXPECT_TRUE(first == test::readFile(dir / "b.wav")) << "the two renders differ";

    // The sox check runs last, so the byte comparison above still counts when sox is missing.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sox is not installed";
    }
    const int status = std::system(
        ("sox " + test::quote(dir / "a.wav") + " -n stat 2>" + test::quote(dir / "sox.txt"))
            .c_str());
    EXPECT_EQ(status, 0);
    const std::string said = test::readFile(dir / "sox.txt");
    // 10000 is 5000 frames times 2 channels, the number of samples sox counts.
    EXPECT_NE(said.find("Samples read:             10000"), std::string::npos) << said;
    EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
}

// Two renders with the same options: the same bytes in every container the
// README promises it for. Ogg streams carry a random serial number that
// libsndfile offers no way to set, so there only the decoded samples repeat.
TEST(RenderOutput, RepeatedRendersRepeatTheirBytesOutsideOgg) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 48000, test::testSignal(2, 20000));
    const struct {
        const char* extension;
        bool sameBytes;
    } containers[] = {{"wav", true},  {"rf64", true}, {"w64", true},  {"aiff", true}, {"caf", true},
                      {"flac", true}, {"mp3", true},  {"ogg", false}, {"opus", false}};
    // All containers are rendered for set "a", then a pause, then set "b", so each pair of files
    // is written more than a second apart.
    for (const char* set : {"a", "b"}) {
        for (const auto& c : containers) {
            auto r = runTool({"in.wav", std::string(set) + "." + c.extension, kGain, "--quiet"},
                             dir.path);
            ASSERT_EQ(r.status, 0) << c.extension << ": " << r.err;
        }
        // A time stamp in a file would differ by the second set.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (const auto& c : containers) {
        SCOPED_TRACE(c.extension);
        const std::string a = dir / (std::string("a.") + c.extension);
        const std::string b = dir / (std::string("b.") + c.extension);
        if (c.sameBytes) {
            EXPECT_TRUE(test::readFile(a) == test::readFile(b)) << "the two renders differ";
            continue;
        }
        const auto first = test::readAudio(a);
        // A non-empty decode keeps two empty results from passing as equal.
        ASSERT_GT(first.size(), 20000u);
        EXPECT_TRUE(first == test::readAudio(b)) << "the decoded samples differ";
    }
}

// One file past 4 GiB: a stereo float WAV of 537.6 million frames (a short
// 384 kHz input and 1400 s of tail).
TEST(RenderOutput, PastFourGibibytesAWavBecomesRf64AndHoldsEveryFrame) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 384000, test::testSignal(2, 38400));
    const auto started = std::chrono::steady_clock::now();
    // 16384 is the largest block the tool accepts, which keeps this long render as short as
    // possible.
    auto r = runTool({"in.wav", "big.wav", kGain, "--tail", "1400", "--block", "16384"}, dir.path);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("rendered 4.3 GB in %.1f s\n", seconds);
    ASSERT_EQ(r.status, 0) << r.err;
    // 38400 + 1400 × 384000 = 537,638,400 frames. At 2 channels of 4 bytes that is 4,301,107,200
    // bytes, just past 4 GiB (4,294,967,296).
    constexpr sf_count_t frames = 38400 + 1400LL * 384000;
    EXPECT_NE(r.out.find("frames written  " + std::to_string(frames)), std::string::npos) << r.out;
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / "big.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, frames);
    // The last frames are there to read.
    std::vector<float> last(std::size_t{2} * 1000, 1.0f);
    EXPECT_EQ(sf_seek(file, frames - 1000, SEEK_SET), frames - 1000);
    EXPECT_EQ(sf_readf_float(file, last.data(), 1000), 1000);
    EXPECT_EQ(std::count(last.begin(), last.end(), 0.0f), 2000) << "the tail is silent";
    sf_close(file);
    // The magic bytes confirm the container switched from RIFF to RF64, as the major format
    // reported above.
    EXPECT_EQ(firstBytes(dir / "big.wav", 4), "RF64");
    ::unlink((dir / "big.wav").c_str());
}
