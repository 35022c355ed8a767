// Host calls decoded from the fuzzer's bytes on the VST3 edition, through its
// factory as a host calls it: parameter queues with any ids, point counts,
// offsets and value bits; blocks of any length (0 included) in either sample
// size, in place or not; activation at any point; states of any bytes for
// the component and the controller; instances replaced. Each block lies
// between canaries that must stay untouched and its output must be finite
// (values are clamped, so every speed is sane); a refused state changes
// nothing, an accepted one saves as it was read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_drivers.h"
#include "fuzz_input.h"
#include "vst3_host_objects.h"
#include "vst3_results.h"
#include "vst3_state.h"

extern "C" v3_plugin_factory** GetPluginFactory();

namespace kavro::fuzz {
namespace {

constexpr double kCanary = 1234.5;
constexpr std::size_t kCanaryFrames = 8;
const v3_param_id kIds[] = {0, 1, 1000, 2, 0xFFFFFFFFu};

using kavro_test::MemoryStream;
using kavro_test::ParamChanges;
using kavro_test::Vst3Plugin;
using vst3::kResultOk;

std::vector<unsigned char> savedState(Vst3Plugin& plugin) {
    MemoryStream stream;
    check(v3_cpp_obj(plugin.component)->get_state(plugin.component, stream.stream()) == kResultOk,
          "get_state failed");
    return stream.bytes;
}

struct Host {
    v3_plugin_factory** factory = GetPluginFactory();
    std::unique_ptr<Vst3Plugin> plugin;
    ParamChanges pending;
    bool active = true;

    void open(FuzzInput& in) {
        plugin.reset();
        plugin =
            std::make_unique<Vst3Plugin>(factory, (in.byte() & 1) ? V3_SAMPLE_64 : V3_SAMPLE_32);
        check(plugin->ready(), "instance not set up");
        active = true;
    }

    void queue(FuzzInput& in) {
        std::vector<ParamChanges::Point> points(in.byte() % 4);
        const v3_param_id id = kIds[in.byte() % std::size(kIds)];
        for (auto& point : points) {
            point.offset = in.bits<std::int32_t>();
            point.value = in.bits<double>();
        }
        pending.add(id, points);
    }

    template <class Sample>
    void block(FuzzInput& in, std::size_t frames, bool inPlace) {
        std::array<std::vector<Sample>, 2> input, output;
        for (std::size_t c = 0; c < 2; ++c) {
            input[c].assign(frames + kCanaryFrames, static_cast<Sample>(kCanary));
            output[c].assign(frames + kCanaryFrames, static_cast<Sample>(kCanary));
            for (std::size_t i = 0; i < frames; ++i) {
                input[c][i] = static_cast<Sample>(in.bits<std::int16_t>()) / Sample(32768);
            }
        }
        auto& written = inPlace ? input : output;
        Sample* inPointers[2] = {input[0].data(), input[1].data()};
        Sample* outPointers[2] = {written[0].data(), written[1].data()};
        const v3_result result =
            plugin->process(inPointers, outPointers, static_cast<std::int32_t>(frames), &pending);
        check(result == kResultOk, "process refused a block", static_cast<long>(result));
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < kCanaryFrames; ++i) {
                check(input[c][frames + i] == static_cast<Sample>(kCanary), "input canary");
                check(output[c][frames + i] == static_cast<Sample>(kCanary), "output canary");
            }
            for (std::size_t i = 0; i < frames; ++i) {
                check(std::isfinite(written[c][i]), "output not finite", static_cast<long>(i));
            }
        }
    }

    void runBlock(FuzzInput& in) {
        if (!active) {
            v3_cpp_obj(plugin->component)->set_active(plugin->component, 1);
            active = true;
        }
        const std::size_t frames = std::size_t{in.byte()} * 3;  // 0..765
        const bool inPlace = (in.byte() & 1) != 0;
        if (plugin->sampleSize == V3_SAMPLE_64) {
            block<double>(in, frames, inPlace);
        } else {
            block<float>(in, frames, inPlace);
        }
        pending.clear();
    }

    void setState(FuzzInput& in) {
        std::vector<unsigned char> bytes(in.byte() % 40);
        in.fill(bytes.data(), bytes.size());
        const std::vector<unsigned char> before = savedState(*plugin);
        MemoryStream stream(bytes);
        stream.maxPerCall = 1 + in.byte() % 8;
        if (v3_cpp_obj(plugin->component)->set_state(plugin->component, stream.stream()) !=
            kResultOk) {
            check(savedState(*plugin) == before, "a refused state changed the parameters");
        } else {
            // Accepted: the state saved now is the one read, byte for byte
            // (the format has one encoding per state; what follows it is
            // the host's).
            const std::vector<unsigned char> after = savedState(*plugin);
            check(bytes.size() >= vst3::kEditionStateSize &&
                      std::equal(after.begin(), after.end(), bytes.begin()),
                  "an accepted state saves differently");
            MemoryStream again(after);
            check(v3_cpp_obj(plugin->component)->set_state(plugin->component, again.stream()) ==
                      kResultOk,
                  "a saved state was refused");
            check(savedState(*plugin) == after, "a saved state did not read back the same");
        }
        MemoryStream forController(bytes);
        v3_cpp_obj(plugin->controller)
            ->set_component_state(plugin->controller, forController.stream());
    }
};

}  // namespace

int driveVst3(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Host host;
    check(host.factory != nullptr, "GetPluginFactory answered null");
    host.open(in);
    while (!in.empty()) {
        switch (in.byte() % 7) {
            case 0:
            case 1:
                host.queue(in);
                break;
            case 2:
            case 3:
                host.runBlock(in);
                break;
            case 4:
                v3_cpp_obj(host.plugin->component)
                    ->set_active(host.plugin->component, host.active ? 0 : 1);
                host.active = !host.active;
                break;
            case 5:
                host.setState(in);
                break;
            default:
                host.open(in);
                break;
        }
    }
    host.plugin.reset();
    v3_cpp_obj_unref(host.factory);
    return 0;
}

}  // namespace kavro::fuzz
