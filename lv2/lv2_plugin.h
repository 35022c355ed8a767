// One instance of the LV2 edition: the effect core's state and the host's
// port buffers. Plain code, so the entry functions stay trampolines.
#pragma once

#include <cstdint>

#include "lv2_ports.h"
#include "varispeed_state.h"

namespace kavro::lv2 {

class Lv2Plugin {
  public:
    // Null when the instance or its rings cannot be allocated.
    static Lv2Plugin* create() noexcept;

    // [instantiation thread] the host hands a buffer to a port (or null).
    void connect(std::uint32_t port, void* data) noexcept;
    // [instantiation thread] the processing state returns to its construction
    // values, so a restarted instance sounds like a fresh one.
    void activate() noexcept;
    // [audio thread] one block: the control ports into the parameters, then
    // the single-precision processing on the audio buffers.
    void run(std::uint32_t sampleCount) noexcept;

  private:
    Lv2Plugin() noexcept = default;

    VarispeedState state;
    // The host's buffers, null until connected. The audio pointers are
    // gathered into the channel arrays the processing takes.
    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    const float* speedPort = nullptr;
    const float* lengthPort = nullptr;
    float* latencyPort = nullptr;
};

}  // namespace kavro::lv2
