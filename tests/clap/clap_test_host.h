// A small CLAP host for the tests that drive the built Kavro.clap: the module
// loaded as a host loads it (dlopen or LoadLibrary, clap_entry, init, the
// plug-in factory), one plug-in instance with its extensions, per-block param
// event lists and the host record, which counts every call the plug-in makes
// of it. The test target defines KAVRO_CLAP_MODULE as the module's file.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loaded_module.h"

namespace kavro_test {

// Calls the plug-in made of its host: Kavro makes none.
inline int hostCalls = 0;

inline const clap_host_t kTestHost = {
    CLAP_VERSION_INIT,
    nullptr,
    "kavro tests",
    "Quorla",
    "",
    "1.0",
    [](const clap_host_t*, const char*) -> const void* {
        ++hostCalls;
        return nullptr;
    },
    [](const clap_host_t*) { ++hostCalls; },
    [](const clap_host_t*) { ++hostCalls; },
    [](const clap_host_t*) { ++hostCalls; },
};

// Param value events of one block, in time order, as a host passes them.
class EventList {
  public:
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void add(clap_id id, double value, std::uint32_t time = 0) {
        clap_event_param_value_t event{};
        event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        events.push_back(event);
    }
    void clear() { events.clear(); }
    const clap_input_events_t* list() const { return &record; }

  private:
    static const EventList& of(const clap_input_events_t* list) {
        return *static_cast<const EventList*>(list->ctx);
    }
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t record{
        this,
        [](const clap_input_events_t* list) {
            return static_cast<std::uint32_t>(of(list).events.size());
        },
        [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
            const auto& all = of(list).events;
            return index < all.size() ? &all[index].header : nullptr;
        },
    };
};

// The output list: Kavro sends nothing, so every push is counted as a fault.
inline int outputPushes = 0;
inline const clap_output_events_t kOutputEvents = {
    nullptr,
    [](const clap_output_events_t*, const clap_event_header_t*) {
        ++outputPushes;
        return true;
    },
};

// One plug-in instance, created and initialised, with its extensions.
// Deactivates and destroys it at the end.
class ClapInstance {
  public:
    explicit ClapInstance(const clap_plugin_factory_t* factory, const char* id = "com.quorla.kavro")
        : plugin(factory->create_plugin(factory, &kTestHost, id)) {
        if (plugin == nullptr || !plugin->init(plugin)) {
            return;
        }
        ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        latency = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;
    ~ClapInstance() {
        if (plugin != nullptr) {
            deactivate();
            plugin->destroy(plugin);
        }
    }

    bool valid() const {
        return plugin != nullptr && ports != nullptr && params != nullptr && state != nullptr &&
               latency != nullptr;
    }

    void activate(std::uint32_t maxFrames = 16384) {
        deactivate();
        ASSERT_TRUE(plugin->activate(plugin, 44100.0, 1, maxFrames));
        ASSERT_TRUE(plugin->start_processing(plugin));
        active = true;
    }
    void deactivate() {
        if (active) {
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
            active = false;
        }
    }

    // One block on the main ports, in the sample type given: 32-bit buffers
    // for float, 64-bit for double.
    template <class Sample>
    clap_process_status process(Sample* const* in, Sample* const* out, std::uint32_t frames,
                                const EventList& events, std::uint32_t channels = 2) {
        clap_audio_buffer_t input{};
        clap_audio_buffer_t output{};
        input.channel_count = output.channel_count = channels;
        if constexpr (sizeof(Sample) == sizeof(double)) {
            input.data64 = const_cast<double**>(in);
            output.data64 = const_cast<double**>(out);
        } else {
            input.data32 = const_cast<float**>(in);
            output.data32 = const_cast<float**>(out);
        }
        clap_process_t block{};
        block.steady_time = -1;
        block.frames_count = frames;
        block.audio_inputs = &input;
        block.audio_outputs = &output;
        block.audio_inputs_count = 1;
        block.audio_outputs_count = 1;
        block.in_events = events.list();
        block.out_events = &kOutputEvents;
        return plugin->process(plugin, &block);
    }

    double value(clap_id id) const {
        double v = -1.0;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }
    // Both params through flush, as a host sets them while not processing.
    void set(float speed, float length) {
        EventList events;
        events.add(0, speed);
        events.add(1, length);
        params->flush(plugin, events.list(), &kOutputEvents);
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;

  private:
    template <class Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }
    bool active = false;
};

// The fixture: the module loaded afresh and its factory; a module that fails
// to load, lacks clap_entry or refuses init fails the test at SetUp. `Base`
// is the gtest fixture to extend (a parameterized one, for example).
template <class Base = ::testing::Test>
class ClapModuleTest : public Base {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << module.loadError();
        entry = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
        ASSERT_NE(entry, nullptr) << "clap_entry is not exported";
        ASSERT_TRUE(clap_version_is_compatible(entry->clap_version));
        ASSERT_TRUE(entry->init(KAVRO_CLAP_MODULE));
        initialised = true;
        factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        hostCalls = 0;
        outputPushes = 0;
    }
    void TearDown() override {
        EXPECT_EQ(hostCalls, 0) << "the plug-in called its host";
        EXPECT_EQ(outputPushes, 0) << "the plug-in sent events";
        if (initialised) {
            entry->deinit();
        }
    }

    LoadedModule module{KAVRO_CLAP_MODULE};
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool initialised = false;
};

}  // namespace kavro_test
