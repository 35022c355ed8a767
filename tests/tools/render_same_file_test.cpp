// An output that is the input file, reached by any name, is refused before
// anything is written, with or without --overwrite: one usage line, and the
// input's bytes as they were. A hard link to the input is another entry, so
// replacing it leaves the input alone.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

using namespace kavro;
using test::kUsage;
using test::runTool;

namespace {

// The plug-ins the refusal is checked through: it comes before any is opened,
// and must hold for every format.
std::vector<std::string> pluginOptions() {
    std::vector<std::string> options = {"--plugin=" + std::string(KAVRO_TEST_GAIN_PATH)};
#ifdef KAVRO_LV2_BUNDLE
    options.push_back("--plugin=" + std::string(KAVRO_LV2_BUNDLE));
#endif
    return options;
}

class RenderSameFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ::mkdir((dir / "real").c_str(), 0755);
        for (const char* name : {"in.wav", "in.flac"}) {
            const int format = std::string(name).ends_with(".flac")
                                   ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                   : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            test::writeAudio(dir / ("real/" + std::string(name)), 2, 44100,
                             test::testSignal(2, 3000), format);
            ASSERT_EQ(::symlink(name, (dir / ("real/link-" + std::string(name))).c_str()), 0);
        }
        ASSERT_EQ(::symlink("real", (dir / "alias").c_str()), 0);
    }
    test::TempDir dir;
};

TEST_F(RenderSameFile, EveryPathToTheInputIsRefusedAndTheInputKept) {
    for (const std::string extension : {"wav", "flac"}) {
        const std::string input = "real/in." + extension;
        const std::string bytes = test::readFile(dir / input);
        ASSERT_FALSE(bytes.empty());
        const struct {
            std::string input, output;
        } paths[] = {
            {input, input},                                       // the same name
            {input, dir / input},                                 // an absolute path
            {input, "real/link-in." + extension},                 // a link to the input
            {input, "alias/in." + extension},                     // through a folder link
            {"real/link-in." + extension, input},                 // the input given as a link
            {"alias/in." + extension, "./real//in." + extension}  // both spelled otherwise
        };
        for (const auto& path : paths) {
            for (const auto& plugin : pluginOptions()) {
                for (const bool overwrite : {false, true}) {
                    SCOPED_TRACE(path.input + " -> " + path.output + " " + plugin +
                                 (overwrite ? " --overwrite" : ""));
                    std::vector<std::string> args = {path.input, path.output, plugin};
                    if (overwrite) {
                        args.push_back("--overwrite");
                    }
                    const auto before = test::sortedEntries(dir);
                    auto r = runTool(args, dir.path);
                    EXPECT_EQ(r.status, kUsage) << r.err;
                    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
                    EXPECT_TRUE(test::readFile(dir / input) == bytes) << "the input changed";
                    EXPECT_EQ(test::sortedEntries(dir), before);
                }
            }
        }
    }
}

TEST_F(RenderSameFile, AHardLinkToTheInputIsReplacedAndTheInputKept) {
    const std::string bytes = test::readFile(dir / "real/in.wav");
    ASSERT_EQ(::link((dir / "real/in.wav").c_str(), (dir / "hard.wav").c_str()), 0);
    auto r = runTool({"real/in.wav", "hard.wav", "--overwrite", pluginOptions()[0], "--quiet",
                      "--param", "gain=0.5"},
                     dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::readFile(dir / "real/in.wav") == bytes) << "the input changed";
    EXPECT_FALSE(test::readFile(dir / "hard.wav") == bytes) << "the link was not rendered to";
}

// A bind mount shows the input's folder under another path: the same folder.
TEST_F(RenderSameFile, AFolderMountedElsewhereIsTheSameFolder) {
    ::mkdir((dir / "mounted").c_str(), 0755);
    if (::mount((dir / "real").c_str(), (dir / "mounted").c_str(), nullptr, MS_BIND, nullptr) !=
        0) {
        GTEST_SKIP() << "no bind mount here (needs root and a mount namespace that allows it)";
    }
    const std::string bytes = test::readFile(dir / "real/in.wav");
    auto r =
        runTool({"real/in.wav", "mounted/in.wav", "--overwrite", pluginOptions()[0]}, dir.path);
    ::umount((dir / "mounted").c_str());
    EXPECT_EQ(r.status, kUsage) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_TRUE(test::readFile(dir / "real/in.wav") == bytes) << "the input changed";
}

}  // namespace
