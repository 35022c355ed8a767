// The CLAP edition's value texts: for both params and a table of values, the
// VST 2.4 edition's display and label for the same value, cut to the host's
// buffer; and every such text read back into a value that shows the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "clap_test_host.h"
#include "open_plugin.h"

using kavro_test::ClapInstance;

namespace {

// The text a VST host shows: the display, then the label where it has one.
std::string vstText(kavro::host::PluginInstance& vst, std::int32_t index, float value) {
    vst.setParameter(index, value);
    std::string text = vst.paramDisplay(index);
    const std::string label = vst.paramLabel(index);
    if (label.find_first_not_of(' ') != std::string::npos) {
        text += " " + label;
    }
    return text;
}

class ClapParamText : public kavro_test::ClapModuleTest<> {};

TEST_F(ClapParamText, ShowsTheVstEditionsTextsAndReadsThemBack) {
    auto vst = kavro::host::openPlugin(KAVRO_PLUGIN_PATH, {});
    ASSERT_TRUE(vst) << vst.error().message;
    ClapInstance kavro(factory);
    ASSERT_TRUE(kavro.valid());

    const float values[] = {0.0f, 1.0f / 64.0f, 0.1f, 0.125f, 0.5f, 0.7f, 0.99f, 1.0f};
    for (std::int32_t index : {0, 1}) {
        for (float value : values) {
            SCOPED_TRACE(std::to_string(index) + " at " + std::to_string(value));
            const auto id = static_cast<clap_id>(index);
            char text[64];
            ASSERT_TRUE(kavro.params->value_to_text(kavro.plugin, id, value, text, sizeof text));
            EXPECT_EQ(text, vstText(**vst, index, value));

            double back = -1.0;
            ASSERT_TRUE(kavro.params->text_to_value(kavro.plugin, id, text, &back));
            EXPECT_GE(back, 0.0);
            EXPECT_LE(back, 1.0);
            char again[64];
            ASSERT_TRUE(kavro.params->value_to_text(kavro.plugin, id, back, again, sizeof again));
            EXPECT_STREQ(again, text);
        }
    }
}

TEST_F(ClapParamText, CutsToTheHostsBufferAndRefusesWhatItCannotRead) {
    ClapInstance kavro(factory);
    ASSERT_TRUE(kavro.valid());
    char small[8];
    std::memset(small, '#', sizeof small);
    ASSERT_TRUE(kavro.params->value_to_text(kavro.plugin, 1, 0.125, small, 5));
    EXPECT_STREQ(small, "4608");
    EXPECT_EQ(small[5], '#') << "written past the size given";
    EXPECT_FALSE(kavro.params->value_to_text(kavro.plugin, 1, 0.125, small, 0));
    EXPECT_FALSE(kavro.params->value_to_text(kavro.plugin, 2, 0.5, small, sizeof small));

    double value = -1.0;
    EXPECT_TRUE(kavro.params->text_to_value(kavro.plugin, 1, "4608", &value)) << "no label";
    char shown[64];
    ASSERT_TRUE(kavro.params->value_to_text(kavro.plugin, 1, value, shown, sizeof shown));
    EXPECT_STREQ(shown, "4608 samples");
    for (const char* unreadable : {"", "samples", "fast", " "}) {
        SCOPED_TRACE(unreadable);
        value = -1.0;
        EXPECT_FALSE(kavro.params->text_to_value(kavro.plugin, 0, unreadable, &value));
        EXPECT_EQ(value, -1.0) << "value written on refusal";
    }
    EXPECT_FALSE(kavro.params->text_to_value(kavro.plugin, 2, "0.5", &value));
}

}  // namespace
