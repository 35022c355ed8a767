// The steps before and around the render loop: the options checked into a
// plan, the source opened, the precision chosen, --info after --param, and
// the answer to an exception that reaches main.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_signal.h"
#include "fake_instance.h"
#include "precision_choice.h"
#include "render_error.h"
#include "render_plan.h"
#include "render_report.h"
#include "render_source.h"
#include "unexpected_failure.h"

using namespace kavro;
using render::Failure;
using render::Plan;

// Each case is an option set that planRender must refuse as a usage error, and only a fragment of
// the message is checked. The tail cases sit on both sides of the 0 to 3600 range: -1 below it,
// 3600.5 just above it, and NaN, which the range check must also reject.
TEST(RenderPlan, OptionsThatCannotGoTogetherAreUsageErrors) {
    struct Case {
        std::vector<std::string> files;
        bool info;
        bool demo;
        std::string tail;        // seconds, parsed as the command line does
        std::string compensate;  // as given
        std::string wanted;      // in the message
    };
    const Case cases[] = {
        {{}, true, true, "0", "", "--info and --demo exclude each other"},
        {{"in.wav"}, true, false, "0", "", "--info takes no files"},
        {{"a.wav", "b.wav"}, false, true, "0", "", "--demo takes at most one file"},
        {{"in.wav"}, false, false, "0", "", "expected INPUT OUTPUT"},
        {{"in.wav", "out.wav"}, false, false, "-1", "", "--tail must be from 0 to 3600"},
        {{"in.wav", "out.wav"}, false, false, "3600.5", "", "--tail must be from 0 to 3600"},
        {{"in.wav", "out.wav"}, false, false, "nan", "", "--tail must be from 0 to 3600"},
        {{"in.wav", "out.wav"}, false, false, "0", "-1", "--compensate -1: expected"},
        {{"in.wav", "out.wav"}, false, false, "0", "1382400001", "or auto"},
        {{"in.wav", "out.wav"}, false, false, "0", "automatic", "or auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        render::Options options;
        options.files = c.files;
        options.info = c.info;
        options.demo = c.demo;
        // std::stod reads "nan" as a NaN double and throws on text that is not a number, so every
        // tail string here must parse.
        options.tail = std::stod(c.tail);
        options.compensate = c.compensate;
        auto plan = render::planRender(options);
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error().kind, Failure::Usage);
        // The message only has to contain the wanted fragment; it is printed whole when it does
        // not.
        EXPECT_NE(plan.error().message.find(c.wanted), std::string::npos) << plan.error().message;
    }
}

// One demo plan and one render plan are checked field by field. The demo with no files gets its
// default output name, and " AUTO " with spaces and capitals still counts as auto.
TEST(RenderPlan, WhatTheOptionsAskFor) {
    render::Options options;
    options.demo = true;
    options.block = "7,13,loop";
    options.params = {"speed=0.25"};
    options.compensate = " AUTO ";
    options.precision = "single";
    options.tail = 2.5;
    auto plan = render::planRender(options);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->mode, Plan::Mode::Demo);
    EXPECT_EQ(plan->output, "kavro-demo.wav") << "the demo's default output";
    EXPECT_EQ(plan->pattern.maxBlock(), 13);
    ASSERT_EQ(plan->params.size(), 1u);
    EXPECT_EQ(plan->params[0].key, "speed");
    EXPECT_TRUE(plan->compensateAuto);
    EXPECT_EQ(plan->precision, host::Precision::Single);
    EXPECT_EQ(plan->tailSeconds, 2.5);

    // Resetting every field keeps the demo's settings out of the render plan. The two files become
    // input and output in that order, and a number for --compensate leaves compensateAuto false.
    options = {};
    options.files = {"in.wav", "out.flac"};
    options.compensate = "257";
    plan = render::planRender(options);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->mode, Plan::Mode::Render);
    EXPECT_EQ(plan->input, "in.wav");
    EXPECT_EQ(plan->output, "out.flac");
    EXPECT_FALSE(plan->compensateAuto);
    EXPECT_EQ(plan->compensateFrames, 257);

    // Only the parameter differs from the plan accepted just above: speed=0.25 passed, so speed=2
    // must fail as a usage error.
    options.params = {"speed=2"};
    plan = render::planRender(options);
    ASSERT_FALSE(plan.ok()) << "a --param value out of range";
    EXPECT_EQ(plan.error().kind, Failure::Usage);
}

// The rows trace each case. With double support, the wanted precision is used. Without it, double
// that was only the default falls back to single with fellBack set, while double given on the
// command line is a plug-in error.
TEST(PrecisionChoice, DoubleFallsBackToSingleOnlyWhenNotAskedFor) {
    struct Case {
        bool hasDouble;
        host::Precision wanted;
        bool given;
        bool ok;
        host::Precision used;
        bool fellBack;
    };
    using host::Precision;
    const Case cases[] = {
        {true, Precision::Double, false, true, Precision::Double, false},
        {true, Precision::Single, true, true, Precision::Single, false},
        {false, Precision::Double, false, true, Precision::Single, true},
        {false, Precision::Double, true, false, Precision::Double, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "double " << c.hasDouble << ", wanted " << render::precisionName(c.wanted)
                     << ", given " << c.given);
        test::FakeInstance instance(2, 2);
        // twice follows hasDouble, so the fake's double support is what the row says.
        instance.twice = c.hasDouble;
        auto chosen = render::choosePrecision(instance, c.wanted, c.given);
        ASSERT_EQ(chosen.ok(), c.ok);
        // On failure, used and fellBack are not checked, and the message is compared whole.
        if (!c.ok) {
            EXPECT_EQ(chosen.error().kind, Failure::Plugin);
            EXPECT_EQ(chosen.error().message, "the plug-in cannot process in double precision");
            continue;
        }
        EXPECT_EQ(chosen->used, c.used);
        EXPECT_EQ(chosen->fellBack, c.fellBack);
    }
}

// The reader is taken before the Source is moved from, and must still yield the whole demo signal
// afterwards.
TEST(RenderSource, TheDemoReadsWholeAfterAMoveAndAMissingFileIsAnInputError) {
    auto source = render::Source::demo();
    const audio::Buffer expected = render::demoSignal();
    EXPECT_EQ(source.name(), "(built-in demo)");
    EXPECT_EQ(source.expectedFrames(), expected.frames);
    auto read = source.reader();
    render::Source moved = std::move(source);
    std::vector<double> got(expected.samples.size() + 10, -1.0);
    std::int64_t frames = 0;
    for (;;) {
        // Each read writes interleaved samples starting at frames * channels, so with two
        // channels, after two full reads of 1000 frames, the next read starts at sample 4000. A
        // read of 0 frames ends the loop.
        auto n = read(got.data() + frames * expected.channels, 1000);
        ASSERT_TRUE(n.ok());
        if (*n == 0) {
            break;
        }
        frames += *n;
    }
    EXPECT_EQ(frames, expected.frames);
    // The slack samples are cut before comparing with the demo signal.
    got.resize(expected.samples.size());
    EXPECT_EQ(got, expected.samples);
    EXPECT_FALSE(moved.warningBefore());
    EXPECT_FALSE(moved.warningAfter());

    // A file that cannot be opened is an Input failure, not a usage one.
    auto missing = render::Source::openFile("/nonexistent/in.wav");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Failure::Input);
}

// --info shows the plug-in as a render starts it: the settings applied, the
// automation at its first value.
TEST(InfoStep, DescribesThePluginAfterTheSettings) {
    // Gain is set by name with automation and Speed by index 1. --info must show each at the value
    // a render starts with, so the automation shows its first point, 0.25 at time 0.
    test::FakeInstance instance(2, 2);
    auto gain = render::ParamOption::parse("gain=0:0.25,1:1");
    auto speed = render::ParamOption::parse("1=0.75");
    ASSERT_TRUE(gain.ok() && speed.ok());
    testing::internal::CaptureStdout();
    auto shown = render::printInfoWithSettings(instance, {*gain, *speed}, "fake.so");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    EXPECT_NE(out.find("name \"Gain\"  display \"0.250\""), std::string::npos) << out;
    EXPECT_NE(out.find("name \"Speed\"  display \"0.750\""), std::string::npos) << out;

    // "Gain" names the parameter already set above as "gain", since that lowercase name matched
    // it. The pair is refused as a usage error before anything reaches stdout.
    auto twice = render::ParamOption::parse("Gain=0.5");
    ASSERT_TRUE(twice.ok());
    testing::internal::CaptureStdout();
    shown = render::printInfoWithSettings(instance, {*gain, *twice}, "fake.so");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing described on a bad setting";
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().kind, Failure::Usage);
}

// Each exception reaching main becomes one error line on stderr. A newline or carriage return in
// the message becomes a space ("two\nlines\r" gives "two lines "). An empty message, a thrown int
// and a null pointer all fall back to the same fixed text. The status is 6 in every row, apart
// from the 2 to 5 used for usage, input, plug-in and output failures.
TEST(UnexpectedFailure, OneErrorLineAndItsOwnStatus) {
    struct Case {
        std::exception_ptr failure;
        std::string line;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "error: std::bad_alloc\n"},
        {std::make_exception_ptr(std::runtime_error("two\nlines\r")), "error: two lines \n"},
        {std::make_exception_ptr(std::runtime_error("")), "error: an unexpected failure\n"},
        {std::make_exception_ptr(42), "error: an unexpected failure\n"},
        {nullptr, "error: an unexpected failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        const int status = render::reportUnexpected(c.failure);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, 6) << "documented in --help and the README";
    }
}
