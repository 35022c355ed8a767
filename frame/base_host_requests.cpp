// The base requests to the host, host opcodes 0 to 4, and sendToHost, the one
// way every request of the frame reaches the host.
#include "EffectBase.h"

VstIntPtr EffectBase::sendToHost(std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                 void* ptr, float opt) noexcept {
    if (hostCallback == nullptr) {
        return 0;
    }
    return hostCallback(&descriptor, opcode, index, value, ptr, opt);
}

std::int32_t EffectBase::hostVersion() noexcept {
    // Cut to 32 bits first: a wide answer whose low half is zero (2^32) is no
    // version either, and answers 1 like a plain 0. Without a host: 1 too.
    const auto version = static_cast<std::int32_t>(sendToHost(audioMasterVersion));
    return version == 0 ? 1 : version;
}

std::int32_t EffectBase::hostCurrentId() noexcept {
    return static_cast<std::int32_t>(sendToHost(audioMasterCurrentId));
}

void EffectBase::hostIdle() noexcept {
    static_cast<void>(sendToHost(audioMasterIdle));
}

// Without a host, and on answer 0, a pin counts as connected.
bool EffectBase::hostInputConnected(std::int32_t index) noexcept {
    return sendToHost(audioMasterPinConnected, index, 0) == 0;
}

bool EffectBase::hostOutputConnected(std::int32_t index) noexcept {
    return sendToHost(audioMasterPinConnected, index, 1) == 0;
}

void EffectBase::setParameterAutomated(std::int32_t index, float value) noexcept {
    setParameter(index, value);
    static_cast<void>(sendToHost(audioMasterAutomate, index, 0, nullptr, value));
}
