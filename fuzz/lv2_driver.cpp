// Host calls decoded from the fuzzer's bytes on the LV2 edition, through its
// descriptor as an LV2 host calls it: control values with any float bits,
// blocks of any length (0 included), in place or not, activate and deactivate
// at any point, and instances replaced. Each block lies between canaries that
// must stay untouched, its output must be finite while the speed is sane, and
// the latency port must read 257 after every run; a run that is not in
// place leaves its input as it was.
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_drivers.h"
#include "fuzz_input.h"
#include "lv2_ports.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace kavro::fuzz {
namespace {

constexpr float kCanary = 1234.5f;
constexpr std::size_t kCanaryFrames = 8;
constexpr double kSaneSpeed = 4.0;  // beyond it the gain alone may overflow

// One instance with its control values, as a host keeps them.
struct Host {
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    LV2_Handle instance = nullptr;
    bool active = false;
    float speed = 1.0f;
    float length = 0.125f;
    float latency = -1.0f;

    void open() {
        instance = descriptor->instantiate(descriptor, 44100.0, "", nullptr);
        check(instance != nullptr, "instantiate answered null");
        descriptor->connect_port(instance, lv2::kPortSpeed, &speed);
        descriptor->connect_port(instance, lv2::kPortLength, &length);
        descriptor->connect_port(instance, lv2::kPortLatency, &latency);
        active = false;
    }
    void close() {
        if (active && descriptor->deactivate != nullptr) {
            descriptor->deactivate(instance);
        }
        descriptor->cleanup(instance);
        instance = nullptr;
    }
    void toggleActive() {
        if (active) {
            descriptor->deactivate(instance);
        } else {
            descriptor->activate(instance);
        }
        active = !active;
    }

    void runBlock(FuzzInput& in) {
        if (!active) {
            toggleActive();  // run is only allowed on an active instance
        }
        const std::size_t frames = std::size_t{in.byte()} * 3;  // 0..765
        const bool inPlace = (in.byte() & 1) != 0;
        std::array<std::vector<float>, 2> input;
        std::array<std::vector<float>, 2> output;
        for (std::size_t c = 0; c < 2; ++c) {
            input[c].assign(frames + kCanaryFrames, kCanary);
            output[c].assign(frames + kCanaryFrames, kCanary);
            for (std::size_t i = 0; i < frames; ++i) {
                input[c][i] = static_cast<float>(in.bits<std::int16_t>()) / 32768.0f;
            }
        }
        const std::array<std::vector<float>, 2> original = input;
        auto& written = inPlace ? input : output;
        descriptor->connect_port(instance, lv2::kPortInputLeft, input[0].data());
        descriptor->connect_port(instance, lv2::kPortInputRight, input[1].data());
        descriptor->connect_port(instance, lv2::kPortOutputLeft, written[0].data());
        descriptor->connect_port(instance, lv2::kPortOutputRight, written[1].data());
        descriptor->run(instance, static_cast<std::uint32_t>(frames));

        check(latency == lv2::kReportedLatency, "latency port", static_cast<long>(latency));
        const bool finiteExpected = std::isfinite(speed) && std::fabs(speed) <= kSaneSpeed;
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < kCanaryFrames; ++i) {
                check(input[c][frames + i] == kCanary, "input canary", static_cast<long>(i));
                check(output[c][frames + i] == kCanary, "output canary", static_cast<long>(i));
            }
            for (std::size_t i = 0; finiteExpected && i < frames; ++i) {
                check(std::isfinite(written[c][i]), "output not finite", static_cast<long>(i));
            }
            // Bit patterns, not values: a NaN written into the input must show too.
            check(inPlace ||
                      std::memcmp(input[c].data(), original[c].data(), frames * sizeof(float)) == 0,
                  "input changed by a run that is not in place");
        }
    }
};

}  // namespace

int driveLv2(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Host host;
    check(host.descriptor != nullptr, "lv2_descriptor(0) answered null");
    check(lv2_descriptor(1) == nullptr, "lv2_descriptor(1) answered a plug-in");
    host.open();
    while (!in.empty()) {
        switch (in.byte() % 6) {
            case 0:
                host.speed = in.bits<float>();
                break;
            case 1:
                host.length = in.bits<float>();
                break;
            case 2:
            case 3:
                host.runBlock(in);
                break;
            case 4:
                host.toggleActive();
                break;
            default:
                host.close();
                host.open();
                break;
        }
    }
    host.close();
    return 0;
}

}  // namespace kavro::fuzz
