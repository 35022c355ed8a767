// Host calls decoded from the fuzzer's bytes on the CLAP edition: param value
// events with any double bits (and ids it lacks) before a block or a flush,
// blocks of any length (0 included) in 32- or 64-bit buffers, in place or
// not, activate, deactivate and reset at any point, state loads from any
// bytes, value texts both ways, and instances replaced. Checked after each:
// every block lies between canaries that stay untouched, its output is finite
// (the params cannot leave 0 to 1), an input not processed in place is left as
// it was; each param holds the last value a host sent it, held to 0 to 1; a
// state load either takes exactly what a save then gives back or changes
// nothing; a text goes no further than the size given.
#include "clap_host_driver.h"

#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.h"

namespace kavro::fuzz {
namespace {

constexpr std::size_t kCanaryFrames = 8;
constexpr std::size_t kMaxEvents = 16;

const clap_host_t kHost = {
    CLAP_VERSION_INIT,
    nullptr,
    "kavro fuzz",
    "Quorla",
    "",
    "1.0",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// A byte vector as a host's stream.
struct Bytes {
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* p, std::uint64_t n) {
                           auto& b = static_cast<Bytes*>(s->ctx)->data;
                           b.insert(b.end(), static_cast<const std::uint8_t*>(p),
                                    static_cast<const std::uint8_t*>(p) + n);
                           return static_cast<std::int64_t>(n);
                       }};
    clap_istream_t in{this, [](const clap_istream_t* s, void* p, std::uint64_t n) {
                          auto* b = static_cast<Bytes*>(s->ctx);
                          // Two bytes a call at most: the plug-in must loop.
                          const std::size_t give = std::min<std::size_t>(
                              {static_cast<std::size_t>(n), 2, b->data.size() - b->position});
                          if (give > 0) {  // an empty vector's data() may be null
                              std::memcpy(p, b->data.data() + b->position, give);
                          }
                          b->position += give;
                          return static_cast<std::int64_t>(give);
                      }};
};

struct Events {
    std::vector<clap_event_param_value_t> list;
    clap_input_events_t record{
        this,
        [](const clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<Events*>(l->ctx)->list.size());
        },
        [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
            return &static_cast<Events*>(l->ctx)->list[i].header;
        },
    };
};

const clap_output_events_t kNoOutput = {
    nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
        fail("the plug-in sent an event", 0);
        return false;
    }};

// One instance, its extensions, and what its params must hold.
struct Host {
    const clap_plugin_factory_t* factory = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool active = false;
    double expected[2] = {1.0, 0.125};
    Events pending;

    void open() {
        plugin = factory->create_plugin(factory, &kHost, "com.quorla.kavro");
        check(plugin != nullptr && plugin->init(plugin), "create or init failed");
        params = static_cast<const clap_plugin_params_t*>(
            plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state =
            static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        check(params != nullptr && state != nullptr, "params or state extension missing");
        active = false;
        expected[0] = 1.0;
        expected[1] = 0.125;
    }
    void close() {
        setActive(false);
        plugin->destroy(plugin);
    }
    void setActive(bool on) {
        if (on && !active) {
            check(plugin->activate(plugin, 48000.0, 1, 4096), "activate failed");
            check(plugin->start_processing(plugin), "start_processing failed");
        } else if (!on && active) {
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
        }
        active = on;
    }

    void addEvent(FuzzInput& in) {
        if (pending.list.size() >= kMaxEvents) {
            return;
        }
        clap_event_param_value_t event{};
        event.header = {sizeof event, in.byte(), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                        0};
        event.param_id = in.byte() % 3;  // 2: no such param
        event.note_id = -1;
        event.value = in.bits<double>();
        pending.list.push_back(event);
    }
    // What the events must have done to the params, once the plug-in has them.
    void tookEvents() {
        for (const auto& event : pending.list) {
            if (event.param_id < 2 && !std::isnan(event.value)) {
                expected[event.param_id] = static_cast<float>(std::clamp(event.value, 0.0, 1.0));
            }
        }
        pending.list.clear();
        checkParams();
    }
    void checkParams() const {
        for (clap_id id = 0; id < 2; ++id) {
            double value = -1.0;
            check(params->get_value(plugin, id, &value), "get_value failed");
            check(value == expected[id], "param value", static_cast<long>(id));
        }
    }
};

template <class Sample>
void runBlock(Host& host, FuzzInput& in, std::size_t frames, bool inPlace) {
    constexpr auto kCanary = static_cast<Sample>(1234.5);
    std::array<std::vector<Sample>, 2> input, output;
    for (std::size_t c = 0; c < 2; ++c) {
        input[c].assign(frames + kCanaryFrames, kCanary);
        output[c].assign(frames + kCanaryFrames, kCanary);
        for (std::size_t i = 0; i < frames; ++i) {
            input[c][i] = static_cast<Sample>(in.bits<std::int16_t>()) / Sample(32768);
        }
    }
    const auto original = input;
    auto& written = inPlace ? input : output;
    Sample* inputs[2] = {input[0].data(), input[1].data()};
    Sample* outputs[2] = {written[0].data(), written[1].data()};
    clap_audio_buffer_t inBuffer{}, outBuffer{};
    inBuffer.channel_count = outBuffer.channel_count = 2;
    if constexpr (sizeof(Sample) == sizeof(double)) {
        inBuffer.data64 = inputs;
        outBuffer.data64 = outputs;
    } else {
        inBuffer.data32 = inputs;
        outBuffer.data32 = outputs;
    }
    clap_process_t block{-1,         static_cast<std::uint32_t>(frames),
                         nullptr,    &inBuffer,
                         &outBuffer, 1,
                         1,          &host.pending.record,
                         &kNoOutput};
    check(host.plugin->process(host.plugin, &block) == CLAP_PROCESS_CONTINUE, "process failed");
    host.tookEvents();
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < kCanaryFrames; ++i) {
            check(input[c][frames + i] == kCanary, "input canary", static_cast<long>(i));
            check(output[c][frames + i] == kCanary, "output canary", static_cast<long>(i));
        }
        for (std::size_t i = 0; i < frames; ++i) {
            check(std::isfinite(written[c][i]), "output not finite", static_cast<long>(i));
        }
        check(inPlace ||
                  std::memcmp(input[c].data(), original[c].data(), frames * sizeof(Sample)) == 0,
              "input changed by a block that is not in place");
    }
}

void process(Host& host, FuzzInput& in) {
    host.setActive(true);  // process is only allowed on an active instance
    const std::size_t frames = std::size_t{in.byte()} * 3;  // 0..765
    const std::uint8_t mode = in.byte();
    if ((mode & 1) != 0) {
        runBlock<double>(host, in, frames, (mode & 2) != 0);
    } else {
        runBlock<float>(host, in, frames, (mode & 2) != 0);
    }
}

// Any bytes as a state: taken whole (a save gives back what was loaded) or
// refused with the params as they were.
void loadState(Host& host, FuzzInput& in) {
    Bytes given;
    given.data.resize(in.byte() % 24);
    in.fill(given.data.data(), given.data.size());
    const bool taken = host.state->load(host.plugin, &given.in);
    Bytes saved;
    check(host.state->save(host.plugin, &saved.out), "save failed");
    if (taken) {
        check(given.data.size() >= saved.data.size() &&
                  std::equal(saved.data.begin(), saved.data.end(), given.data.begin()),
              "a loaded state saves differently");
        for (clap_id id = 0; id < 2; ++id) {
            host.params->get_value(host.plugin, id, &host.expected[id]);
            check(host.expected[id] >= 0.0 && host.expected[id] <= 1.0, "loaded value out of range",
                  static_cast<long>(id));
        }
    }
    host.checkParams();
}

// Texts both ways: a value's text stays within the size given; any text a
// param reads gives a value in range.
void texts(Host& host, FuzzInput& in) {
    const clap_id id = in.byte() % 3;
    char text[24];
    std::memset(text, '#', sizeof text);
    const std::uint32_t size = in.byte() % 17;
    host.params->value_to_text(host.plugin, id, in.bits<double>(), text, size);
    for (std::size_t i = size; i < sizeof text; ++i) {
        check(text[i] == '#', "text written past its size", static_cast<long>(i));
    }
    char typed[20] = {};
    in.fill(typed, sizeof typed - 1);
    double value = -1.0;
    if (host.params->text_to_value(host.plugin, id, typed, &value)) {
        check(value >= 0.0 && value <= 1.0, "text read out of range");
    }
}

void step(Host& host, FuzzInput& in) {
    switch (in.byte() % 8) {
        case 0:
        case 1:
            host.addEvent(in);
            break;
        case 2:
            process(host, in);
            break;
        case 3:
            host.params->flush(host.plugin, &host.pending.record, &kNoOutput);
            host.tookEvents();
            break;
        case 4:
            host.setActive(!host.active);
            break;
        case 5:
            if (host.active) {
                host.plugin->reset(host.plugin);
            }
            break;
        case 6:
            (in.byte() & 1) != 0 ? loadState(host, in) : texts(host, in);
            break;
        default:
            host.close();
            host.open();
            host.pending.list.clear();
            break;
    }
}

}  // namespace

int driveClapEntry(const clap_plugin_entry_t* entry, const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    check(entry->init(""), "clap_entry.init failed");
    Host host;
    host.factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    check(host.factory != nullptr && host.factory->get_plugin_count(host.factory) == 1,
          "no factory of one plug-in");
    host.open();
    while (!in.empty()) {
        step(host, in);
    }
    host.close();
    entry->deinit();
    return 0;
}

}  // namespace kavro::fuzz
