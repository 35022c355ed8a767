// The VST3 edition as a host meets it: the factory's classes, the buses and
// arrangements, sample sizes and latency, the parameters and their texts,
// the saved state and its refusals, and reference counting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "param_state.h"
#include "varispeed_params.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_test_host.h"

using namespace kavro_test;
using namespace kavro::vst3;

namespace {

// Copies each 16-bit unit into one char by truncation until the zero terminator, so only ASCII
// text compares correctly, and the source must be zero-terminated.
std::string narrow(const std::int16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

// Widens each byte to one 16-bit unit and appends a zero, so data() can be passed where a
// zero-terminated UTF-16 string is expected; only ASCII input maps one to one.
std::vector<std::int16_t> wide(const char* text) {
    std::vector<std::int16_t> out;
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<std::int16_t>(*text));
    }
    out.push_back(0);
    return out;
}

// The factory must report the vendor string and exactly two classes, the effect at index 0 and the
// controller at index 1, with ids that never change.
TEST_F(Vst3ModuleTest, FactoryNamesTheVendorAndTwoClassesWithFixedIds) {
    auto* f = v3_cpp_obj(factory);
    v3_factory_info info{};
    ASSERT_EQ(f->get_factory_info(factory, &info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quorla");
    ASSERT_EQ(f->num_classes(factory), 2);

    // A successful query adds a reference to the factory, which the unref below gives back.
    v3_plugin_factory_2** factory2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2), kResultOk);
    v3_class_info_2 effect{};
    v3_class_info_2 controller{};
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &effect), kResultOk);
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, 1, &controller), kResultOk);
    // Index 2 is one past the two classes, so the lookup must fail.
    EXPECT_NE(v3_cpp_obj(factory2)->get_class_info_2(factory2, 2, &controller), kResultOk);
    v3_cpp_obj_unref(factory2);

    // The ids hosts keep in their sessions, {4B61B7E1-51A0-4E2C-9D3F-7A102C58E631}
    // forever: on Windows in COM's byte order (the first three fields
    // little-endian), elsewhere as written.
#ifdef _WIN32
    const unsigned char componentId[16] = {0xE1, 0xB7, 0x61, 0x4B, 0xA0, 0x51, 0x2C, 0x4E,
                                           0x9D, 0x3F, 0x7A, 0x10, 0x2C, 0x58, 0xE6, 0x31};
#else
    const unsigned char componentId[16] = {0x4B, 0x61, 0xB7, 0xE1, 0x51, 0xA0, 0x4E, 0x2C,
                                           0x9D, 0x3F, 0x7A, 0x10, 0x2C, 0x58, 0xE6, 0x31};
#endif
    // All 16 bytes must match; a host that stored the id in a session finds the class only by this
    // exact value.
    EXPECT_EQ(std::memcmp(effect.class_id, componentId, 16), 0);
    EXPECT_STREQ(effect.category, "Audio Module Class");
    EXPECT_STREQ(effect.name, "Kavro");
    EXPECT_STREQ(effect.sub_categories, "Fx|Delay");
    EXPECT_STREQ(effect.vendor, "Quorla");
    EXPECT_STREQ(effect.version, "1.0.1");
    EXPECT_STREQ(controller.category, "Component Controller Class");
    EXPECT_EQ(std::memcmp(controller.class_id, kControllerClassId, 16), 0);

    // The third factory interface gives the same class info as UTF-16 text, which narrow turns
    // back into ASCII for comparison.
    v3_plugin_factory_3** factory3 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &factory3), kResultOk);
    v3_class_info_3 wideInfo{};
    ASSERT_EQ(v3_cpp_obj(factory3)->get_class_info_utf16(factory3, 0, &wideInfo), kResultOk);
    EXPECT_EQ(narrow(wideInfo.name), "Kavro");
    EXPECT_EQ(narrow(wideInfo.vendor), "Quorla");
    EXPECT_EQ(narrow(wideInfo.version), "1.0.1");
    v3_cpp_obj_unref(factory3);

    // Only the first three bytes are given; aggregate initialisation zeroes the rest, so this id
    // matches neither class.
    const v3_tuid unknownClass = {1, 2, 3};
    void* object = nullptr;
    // Refusal must also leave the out pointer null, so a host cannot use a stale object.
    EXPECT_EQ(f->create_instance(factory, unknownClass, v3_component_iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST_F(Vst3ModuleTest, OneStereoBusEachWayOtherArrangementsRefused) {
    Vst3Plugin plugin(factory, V3_SAMPLE_32);
    ASSERT_TRUE(plugin.ready());
    auto* c = v3_cpp_obj(plugin.component);
    EXPECT_EQ(c->get_bus_count(plugin.component, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(c->get_bus_count(plugin.component, V3_AUDIO, V3_OUTPUT), 1);
    // No event input bus is offered at all.
    EXPECT_EQ(c->get_bus_count(plugin.component, V3_EVENT, V3_INPUT), 0);
    v3_bus_info bus{};
    ASSERT_EQ(c->get_bus_info(plugin.component, V3_AUDIO, V3_OUTPUT, 0, &bus), kResultOk);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(bus.bus_type, V3_MAIN);
    // Output bus index 1 does not exist, so its info is refused.
    EXPECT_NE(c->get_bus_info(plugin.component, V3_AUDIO, V3_OUTPUT, 1, &bus), kResultOk);

    auto* p = v3_cpp_obj(plugin.processor);
    const v3_speaker_arrangement mono = V3_SPEAKER_M;
    const v3_speaker_arrangement stereo = kStereo;
    // Stereo plus the centre-speaker bit: three channels, which the stereo-only buses must refuse.
    const v3_speaker_arrangement surround = kStereo | V3_SPEAKER_C;
    struct Row {
        v3_speaker_arrangement in[2];
        int32_t inCount;
        v3_speaker_arrangement out[2];
        int32_t outCount;
        v3_result expected;
    };
    // Only one stereo input and one stereo output bus is accepted; mono on either side, a wider
    // output, two input buses and zero output buses are each refused.
    const Row rows[] = {
        {{stereo}, 1, {stereo}, 1, kResultOk},
        {{mono}, 1, {mono}, 1, kResultFalse},
        {{mono}, 1, {stereo}, 1, kResultFalse},
        {{stereo}, 1, {surround}, 1, kResultFalse},
        {{stereo, stereo}, 2, {stereo}, 1, kResultFalse},
        {{stereo}, 1, {stereo}, 0, kResultFalse},
    };
    for (const Row& row : rows) {
        // Mutable copy of the const row, whose arrays are passed to the call.
        Row r = row;
        EXPECT_EQ(p->set_bus_arrangements(plugin.processor, r.in, r.inCount, r.out, r.outCount),
                  row.expected);
    }
    // The accepted stereo row came first, so reading stereo back shows the later refusals left it
    // in place.
    v3_speaker_arrangement got = 0;
    ASSERT_EQ(p->get_bus_arrangement(plugin.processor, V3_OUTPUT, 0, &got), kResultOk);
    EXPECT_EQ(got, stereo);

    EXPECT_EQ(p->can_process_sample_size(plugin.processor, V3_SAMPLE_32), kResultOk);
    EXPECT_EQ(p->can_process_sample_size(plugin.processor, V3_SAMPLE_64), kResultOk);
    // 2 is neither of the two sample-size constants accepted above.
    EXPECT_NE(p->can_process_sample_size(plugin.processor, 2), kResultOk);
    // 257 samples, the same delay the bypass applies in the equivalence tests.
    EXPECT_EQ(p->get_latency_samples(plugin.processor), 257u);
}

TEST_F(Vst3ModuleTest, ParametersShowTheVst2EditionsTextsAndReadThemBack) {
    Vst3Plugin plugin(factory, V3_SAMPLE_32);
    ASSERT_TRUE(plugin.ready());
    auto* e = v3_cpp_obj(plugin.controller);
    ASSERT_EQ(e->get_parameter_count(plugin.controller), 3);
    struct Expected {
        v3_param_id id;
        const char* title;
        const char* units;
        double defaultValue;
        int32_t flags;
    };
    // Speed's unit text is a single space and Length's is samples; only Bypass carries the bypass
    // flag.
    const Expected expected[] = {
        {kSpeedId, "Speed", " ", 1.0, V3_PARAM_CAN_AUTOMATE},
        {kLengthId, "Length", "samples", 0.125, V3_PARAM_CAN_AUTOMATE},
        {kBypassId, "Bypass", "", 0.0, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS},
    };
    for (int32_t i = 0; i < 3; ++i) {
        v3_param_info info{};
        ASSERT_EQ(e->get_parameter_info(plugin.controller, i, &info), kResultOk);
        EXPECT_EQ(info.param_id, expected[i].id);
        EXPECT_EQ(narrow(info.title), expected[i].title);
        EXPECT_EQ(narrow(info.units), expected[i].units);
        // Exact double equality holds because 1.0, 0.125 and 0.0 are exactly representable.
        EXPECT_EQ(info.default_normalised_value, expected[i].defaultValue);
        EXPECT_EQ(info.flags, expected[i].flags);
        // Before anything is set, each parameter's normalised value is its default.
        EXPECT_EQ(e->get_parameter_normalised(plugin.controller, info.param_id),
                  expected[i].defaultValue);
    }
    v3_param_info info{};
    // Index 3 is one past the three parameters.
    EXPECT_NE(e->get_parameter_info(plugin.controller, 3, &info), kResultOk);

    // Every text is the core's display, the VST 2.4 edition's, and reads back
    // to a value with that same display.
    for (const v3_param_id id : {kSpeedId, kLengthId}) {
        // Covers both ends of the range and values between display steps, so rounding in the text
        // is exercised.
        for (const double value : {0.0, 1.0 / 64, 0.125, 0.3333, 0.5, 0.999, 1.0}) {
            v3_str_128 text{};
            ASSERT_EQ(e->get_parameter_string_for_value(plugin.controller, id, value, text),
                      kResultOk);
            // One byte more than the core's text bound leaves room for the terminator.
            char display[kavro::kParamTextBound + 1] = {};
            kavro::paramDisplay(static_cast<int32_t>(id), static_cast<float>(value), display);
            EXPECT_EQ(narrow(text), display) << id << " " << value;
            // Starts outside [0, 1] so an unwritten result cannot pass by chance.
            double back = -1.0;
            ASSERT_EQ(e->get_parameter_value_for_string(plugin.controller, id, text, &back),
                      kResultOk);
            v3_str_128 again{};
            // The round trip must give the same text, not the same value: several values can share
            // one display, and parsing returns one of them.
            e->get_parameter_string_for_value(plugin.controller, id, back, again);
            EXPECT_EQ(narrow(again), narrow(text));
        }
    }
    v3_str_128 text{};
    ASSERT_EQ(e->get_parameter_string_for_value(plugin.controller, kLengthId, 0.125, text),
              kResultOk);
    // Length at 0.125 displays as 4608 samples.
    EXPECT_EQ(narrow(text), "4608");
    ASSERT_EQ(e->get_parameter_string_for_value(plugin.controller, kBypassId, 1.0, text),
              kResultOk);
    EXPECT_EQ(narrow(text), "On");
    double value = 0.0;
    // Bypass text parses back from its word, Off giving 0.0.
    EXPECT_EQ(
        e->get_parameter_value_for_string(plugin.controller, kBypassId, wide("Off").data(), &value),
        kResultOk);
    EXPECT_EQ(value, 0.0);
    // Text that is not a number is refused for Speed rather than mapped to some value.
    EXPECT_NE(
        e->get_parameter_value_for_string(plugin.controller, kSpeedId, wide("fast").data(), &value),
        kResultOk);
    // Id 77 names no parameter, so there is no text for it.
    EXPECT_NE(e->get_parameter_string_for_value(plugin.controller, 77, 0.5, text), kResultOk);

    // An out-of-range value is accepted but stored clamped, 1.5 reading back as 1.0.
    EXPECT_EQ(e->set_parameter_normalised(plugin.controller, kSpeedId, 1.5), kResultOk);
    EXPECT_EQ(e->get_parameter_normalised(plugin.controller, kSpeedId), 1.0);
    // NaN is refused outright, unlike values that are only out of range.
    EXPECT_NE(e->set_parameter_normalised(plugin.controller, kSpeedId,
                                          std::numeric_limits<double>::quiet_NaN()),
              kResultOk);
    EXPECT_NE(e->set_parameter_normalised(plugin.controller, 77, 0.5), kResultOk);
}

// A saved state restores every parameter, through short reads and writes
// too, in the component and in the controller alike.
TEST_F(Vst3ModuleTest, StateRoundTripsThroughComponentAndController) {
    Vst3Plugin source(factory, V3_SAMPLE_32);
    ASSERT_TRUE(source.ready());
    source.set(kSpeedId, 0.25);
    source.set(kLengthId, 0.75);
    source.set(kBypassId, 1.0);
    MemoryStream saved;
    // Lets at most 3 bytes through per call, so get_state must keep writing after short writes;
    // the component's reader below gets 5 per call.
    saved.maxPerCall = 3;
    ASSERT_EQ(v3_cpp_obj(source.component)->get_state(source.component, saved.stream()), kResultOk);

    Vst3Plugin target(factory, V3_SAMPLE_32);
    ASSERT_TRUE(target.ready());
    MemoryStream forComponent(saved.bytes);
    forComponent.maxPerCall = 5;
    ASSERT_EQ(v3_cpp_obj(target.component)->set_state(target.component, forComponent.stream()),
              kResultOk);
    // A separate stream over the same bytes, so the controller reads from the start.
    MemoryStream forController(saved.bytes);
    auto* e = v3_cpp_obj(target.controller);
    ASSERT_EQ(e->set_component_state(target.controller, forController.stream()), kResultOk);
    EXPECT_EQ(e->get_parameter_normalised(target.controller, kSpeedId), 0.25);
    EXPECT_EQ(e->get_parameter_normalised(target.controller, kLengthId), 0.75);
    EXPECT_EQ(e->get_parameter_normalised(target.controller, kBypassId), 1.0);

    // The component took it too: its own state is the same bytes.
    MemoryStream resaved;
    ASSERT_EQ(v3_cpp_obj(target.component)->get_state(target.component, resaved.stream()),
              kResultOk);
    // Byte-for-byte equality shows the target took every value and encodes the state the same way
    // the source did.
    EXPECT_EQ(resaved.bytes, saved.bytes);

    MemoryStream controllerState;
    ASSERT_EQ(e->get_state(target.controller, controllerState.stream()), kResultOk);
    // The controller saves exactly the bytes the component does.
    EXPECT_EQ(controllerState.bytes, saved.bytes);
}

// Every bad state is refused and changes nothing: the saved state after the
// refusal is the one before it.
TEST_F(Vst3ModuleTest, BadStatesAreRefusedAndChangeNothing) {
    Vst3Plugin plugin(factory, V3_SAMPLE_32);
    ASSERT_TRUE(plugin.ready());
    plugin.set(kSpeedId, 0.5);
    MemoryStream before;
    ASSERT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, before.stream()),
              kResultOk);
    // A well-formed state: the core's parameter block plus one trailing byte set to 1, which every
    // bad row below copies and then breaks in one way.
    std::vector<unsigned char> good(kavro::kParamStateSize + 1);
    kavro::writeParamState(0.75f, 0.5f, good.data());
    good.back() = 1;

    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<Row> rows = {
        {"empty", {}},
        {"shortByOne", {good.begin(), good.end() - 1}},
        {"halfTheParameters", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
        {"garbage", std::vector<unsigned char>(good.size(), 0xA5)},
        {"bypassByteTwo", good},
        {"valueOutOfRange", good},
        {"newerVersion", good},
    };
    // 2 is neither of the bypass byte's accepted values, 0 and 1.
    rows[4].bytes.back() = 2;
    // Rewrites the block with a first value of 1.5, outside [0, 1].
    kavro::writeParamState(1.5f, 0.5f, rows[5].bytes.data());
    // Offset 4 holds the low byte of the version field, so this makes the version one newer than
    // the code knows.
    rows[6].bytes[4] = static_cast<unsigned char>(kavro::kParamStateVersion + 1);  // little-endian

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Component and controller each get their own stream, since each reads the bytes from the
        // start.
        MemoryStream bad(row.bytes);
        EXPECT_NE(v3_cpp_obj(plugin.component)->set_state(plugin.component, bad.stream()),
                  kResultOk);
        MemoryStream badForController(row.bytes);
        EXPECT_NE(v3_cpp_obj(plugin.controller)
                      ->set_component_state(plugin.controller, badForController.stream()),
                  kResultOk);
        MemoryStream after;
        ASSERT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, after.stream()),
                  kResultOk);
        // A refused state must leave the component's saved bytes exactly as they were.
        EXPECT_EQ(after.bytes, before.bytes);
        // The controller must still hold its default 1.0; plugin.set only changed the component,
        // and no refused state may reach the controller either.
        EXPECT_EQ(
            v3_cpp_obj(plugin.controller)->get_parameter_normalised(plugin.controller, kSpeedId),
            1.0);
    }
    // A null stream is refused rather than read.
    EXPECT_NE(v3_cpp_obj(plugin.component)->set_state(plugin.component, nullptr), kResultOk);
}

// Every interface answered adds a reference to one count; releasing the
// last one frees the object (the sanitizer build sees a leak or a double
// free); unknown interfaces are refused with a null pointer.
TEST_F(Vst3ModuleTest, QueryInterfaceAndReferenceCounting) {
    v3_component** component = nullptr;
    ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, kComponentClassId, v3_component_iid,
                                                   reinterpret_cast<void**>(&component)),
              kResultOk);
    // A freshly created instance holds exactly one reference.
    EXPECT_EQ(refCount(component), 1u);
    // The six interfaces the component must answer; held[3] is the audio processor.
    const v3_tuid* answered[] = {&v3_funknown_iid,         &v3_plugin_base_iid,
                                 &v3_component_iid,        &v3_audio_processor_iid,
                                 &v3_connection_point_iid, &v3_process_context_requirements_iid};
    std::vector<v3_funknown**> held;
    for (const v3_tuid* iid : answered) {
        v3_funknown** object = nullptr;
        ASSERT_EQ(v3_cpp_obj_query_interface(component, *iid, &object), kResultOk);
        ASSERT_NE(object, nullptr);
        held.push_back(object);
        // Each answered query adds one to a single count shared by every facet, so the component
        // and the new facet read the same number.
        EXPECT_EQ(refCount(component), 1u + held.size());
        EXPECT_EQ(refCount(object), 1u + held.size());  // one count, whichever facet
    }
    // Preloaded with a non-null pointer so the test can see that a refused query writes null.
    auto** refused = reinterpret_cast<v3_funknown**>(&held);
    EXPECT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &refused),
              kNoInterface);
    EXPECT_EQ(refused, nullptr);
    // The component's interface and the audio processor's are one object.
    auto** processor = reinterpret_cast<v3_audio_processor**>(held[3]);
    EXPECT_EQ(v3_cpp_obj(processor)->get_latency_samples(processor), 257u);
    for (v3_funknown** object : held) {
        v3_cpp_obj_unref(object);
    }
    // Releasing all six facets returns the count to the creation reference; the final unref
    // reaches 0 and frees the object.
    EXPECT_EQ(refCount(component), 1u);
    EXPECT_EQ(v3_cpp_obj_unref(component), 0u);

    v3_edit_controller** controller = nullptr;
    // The controller is created through its connection-point interface, and that pointer still
    // answers queries on one count.
    ASSERT_EQ(
        v3_cpp_obj(factory)->create_instance(factory, kControllerClassId, v3_connection_point_iid,
                                             reinterpret_cast<void**>(&controller)),
        kResultOk);
    EXPECT_EQ(refCount(controller), 1u);
    v3_funknown** refusedByController = nullptr;
    // The controller does not expose the audio processor interface.
    EXPECT_EQ(v3_cpp_obj_query_interface(controller, v3_audio_processor_iid, &refusedByController),
              kNoInterface);
    EXPECT_EQ(v3_cpp_obj_unref(controller), 0u);
}

}  // namespace
