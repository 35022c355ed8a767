// Helpers of the renderer tests: audio files, a temporary folder, running the
// tool as a subprocess.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_io.h"
#include "tool_command.h"

namespace kavro::test {

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A fresh folder per test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "kavro-render-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path = ::mkdtemp(name.data()) ? name.data() : "";
    }
    ~TempDir() {
        if (!path.empty()) {
            std::system(("rm -rf '" + path + "'").c_str());
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Names in the folder, dot files included (leftover temporaries show up).
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    names.push_back(n);
                }
            }
            ::closedir(d);
        }
        return names;
    }
    std::string path;
};

// Writes interleaved samples to a file (float WAV unless told otherwise).
inline void writeAudio(const std::string& path, int channels, int rate,
                       const std::vector<double>& interleaved,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

// Every sample of a file, interleaved, as libsndfile decodes it; empty when
// it cannot be read.
inline std::vector<float> readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        return {};
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    samples.resize(
        static_cast<std::size_t>(sf_readf_float(f, samples.data(), info.frames) * info.channels));
    sf_close(f);
    return samples;
}

// A test signal, exactly representable in float: channel c of frame i.
inline std::vector<double> testSignal(int channels, int frames) {
    std::vector<double> s(static_cast<std::size_t>(channels * frames));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Multiples of 2^-23 below 1 in magnitude: exact in float.
            s[static_cast<std::size_t>(i) * channels + c] = std::ldexp(
                std::round(std::ldexp(
                    0.6 * std::sin(i * (0.013 + 0.007 * c)) + 0.2 * std::sin(i * 0.31 + c), 23)),
                -23);
        }
    }
    return s;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

inline std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs the built kavro-render with the arguments, in the folder `cwd`.
// `shell` runs first in the same shell (limits, ignored signals).
inline RunResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& shell = "") {
    std::string cmd = shell + "cd " + quote(cwd) + " &&";
    for (const auto& word : kavro::test::toolCommand(KAVRO_RENDER_PATH)) {
        cmd += " " + quote(word);
    }
    for (const auto& a : args) {
        cmd += " " + quote(a);
    }
    const std::string out = cwd + "/.stdout.txt", err = cwd + "/.stderr.txt";
    cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return r;
}

enum Status { kOk = 0, kUsage = 2, kInput = 3, kPlugin = 4, kOutput = 5 };

// One `error:` line on stderr, the status, no output and nothing left in the
// folder (no temporary file).
inline void expectFailure(const RunResult& r, int status, const std::string& fragment,
                          const TempDir& dir, const std::vector<std::string>& before,
                          const std::string& output) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
    EXPECT_FALSE(exists(output)) << output;
    auto after = dir.entries();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "something was left in the folder";
}

// The folder's names, sorted.
inline std::vector<std::string> sortedEntries(const TempDir& dir) {
    auto names = dir.entries();
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavro::test
