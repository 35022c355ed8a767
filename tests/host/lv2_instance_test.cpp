// The LV2 backend against a probe plug-in that shows how the host leaves its
// audio ports (lv2_probe.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lv2_instance.h"

namespace {

using namespace kavro::host;

// Reading the latency while inactive runs the plug-in once on scratch
// frames; no port may stay on them once the read returns, or the plug-in's
// next activate (which the probe uses to read its input) touches memory that
// is gone.
TEST(Lv2Instance, LatencyReadLeavesNoPortOnItsScratch) {
    auto made = Lv2Instance::create(KAVRO_TEST_PROBE_BUNDLE, Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    Lv2Instance& probe = *made;
    ASSERT_TRUE(probe.latencyPort().has_value());
    EXPECT_EQ(probe.control("connected"), std::optional<float>(0.0f)) << "before the read";

    EXPECT_EQ(probe.latency(), 0);
    EXPECT_FALSE(probe.active());
    EXPECT_EQ(probe.control("connected"), std::optional<float>(0.0f))
        << "audio ports left connected by the latency read";

    probe.resume(Precision::Single);
    std::vector<float> in(64, 0.5f);
    std::vector<float> out(64, 0.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    ASSERT_TRUE(probe.process(inputs, outputs, 64));
    EXPECT_EQ(out[63], 0.5f);
    EXPECT_EQ(probe.control("connected"), std::optional<float>(2.0f));
}

// The instance moves with its connections: the controls keep their buffer, and
// freeing the moved-to instance deactivates it first (no leak, no double free
// under AddressSanitizer).
TEST(Lv2Instance, MovedInstanceKeepsItsControlsAndRuns) {
    auto made = Lv2Instance::create(KAVRO_TEST_PROBE_BUNDLE, Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    Lv2Instance first = std::move(*made);
    first.resume(Precision::Single);
    Lv2Instance moved = std::move(first);
    EXPECT_TRUE(moved.active());
    std::vector<float> samples(8, 0.25f);
    float* channels[] = {samples.data()};
    ASSERT_TRUE(moved.process(channels, channels, 8));
    EXPECT_EQ(moved.control("connected"), std::optional<float>(2.0f));
}

// A plug-in that requires a feature or an option this host does not give is
// refused before it is instantiated, on one line naming what it lacks.
TEST(Lv2Instance, RefusesWhatItDoesNotGiveNamingIt) {
    struct Case {
        const char* bundle;
        const char* named;
    };
    const Case cases[] = {
        {"kavro_test_needy.lv2", "requires the feature http://lv2plug.in/ns/ext/instance-access"},
        {"kavro_test_picky.lv2", "requires the option urn:kavro:test:unheard-of-option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto made =
            Lv2Instance::create(std::string(KAVRO_TEST_LV2_DIR) + "/" + c.bundle, Settings{});
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, ErrorKind::UnsupportedFeature);
        EXPECT_NE(made.error().message.find(c.named), std::string::npos) << made.error().message;
        EXPECT_EQ(made.error().message.find('\n'), std::string::npos);
    }
}

// A plug-in that describes a default state starts from it: the control it
// sets holds the state's value, not the port's default.
TEST(Lv2Instance, StartsFromTheDefaultState) {
    auto made = Lv2Instance::create(std::string(KAVRO_TEST_LV2_DIR) + "/kavro_test_stateful.lv2",
                                    Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->control("level"), std::optional<float>(0.75f));
}

// The plug-in is told the block size at instantiation as its longest run; a
// block size raised later is served in runs of that length, each on its own
// part of the channels.
TEST(Lv2Instance, LongerBlocksRunInPiecesOfTheToldLength) {
    auto made = Lv2Instance::create(KAVRO_TEST_PROBE_BUNDLE, Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    made->setBlockSize(250);
    made->resume(Precision::Single);
    std::vector<float> in(250), out(250, -1.0f);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<float>(i + 1);
    }
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    ASSERT_TRUE(made->process(inputs, outputs, 250));
    EXPECT_EQ(out, in);
}

// A folder for one broken bundle, removed afterwards.
struct BrokenBundle {
    BrokenBundle() {
        std::string pattern = ::testing::TempDir() + "kavro-bundle-XXXXXX";
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        path += "/broken.lv2";
        std::filesystem::create_directory(path);
    }
    ~BrokenBundle() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name) << text;
    }
    std::string path;
};

// A broken bundle is one error naming the bundle and the real cause, on one
// line, with what lilv and serd print kept off stderr.
TEST(Lv2Instance, BrokenBundlesNameTheirCause) {
    const std::string header =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n";
    const std::string plugin =
        "<urn:kavro:test:broken> a lv2:Plugin ; doap:name \"Broken\" ; lv2:binary <%BINARY%> ;\n"
        "  lv2:port [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 0 ; lv2:symbol \"out\" ;"
        " lv2:name \"Out\" ] .\n";
    const auto withBinary = [&](const std::string& binary) {
        std::string text = plugin;
        text.replace(text.find("%BINARY%"), 8, binary);
        return header + text;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        ErrorKind kind;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"a manifest of garbage",
         {{"manifest.ttl", "this is not { turtle"}},
         ErrorKind::PluginNotFound,
         "bad metadata in manifest.ttl: "},
        {"a data file of garbage",
         {{"manifest.ttl", header + "<urn:kavro:test:broken> a lv2:Plugin ; lv2:binary "
                                    "<broken.so> ; rdfs:seeAlso <broken.ttl> .\n"},
          {"broken.ttl", "@prefix lv2: <nowhere ."}},
         ErrorKind::PluginNotFound,
         "bad metadata: "},
        {"a missing binary",
         {{"manifest.ttl", withBinary("missing.so")}},
         ErrorKind::LibraryNotFound,
         "missing.so is missing (bundle "},
        {"a binary that is no library",
         {{"manifest.ttl", withBinary("text.so")}, {"text.so", "not a library"}},
         ErrorKind::InstantiationFailed,
         "the binary does not load: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrokenBundle bundle;
        for (const auto& [name, text] : c.files) {
            bundle.write(name, text);
        }
        auto made = Lv2Instance::create(bundle.path, Settings{});
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, c.kind) << made.error().message;
        EXPECT_NE(made.error().message.find(c.cause), std::string::npos) << made.error().message;
        EXPECT_NE(made.error().message.find("broken.lv2"), std::string::npos)
            << "the bundle is not named: " << made.error().message;
        EXPECT_EQ(made.error().message.find('\n'), std::string::npos);
    }
}

}  // namespace
