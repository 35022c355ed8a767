#include "lv2_worker.h"

#include <cstring>

namespace kavro::host {

namespace {

constexpr std::size_t kAlign = 8;
// The size, in a header of kAlign bytes so the data after it is aligned.
constexpr std::size_t kHeader = kAlign;

std::size_t padded(std::size_t size) {
    return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

Lv2Worker::Lv2Worker()
    : responses(std::make_unique<std::byte[]>(kCapacity)), scheduleFeature{this, &scheduleWork} {}

void Lv2Worker::attach(LV2_Handle plugin, const LV2_Worker_Interface* interface) noexcept {
    handle = plugin;
    worker = interface != nullptr && interface->work != nullptr ? interface : nullptr;
}

LV2_Worker_Status Lv2Worker::scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                          const void* data) noexcept {
    auto* self = static_cast<Lv2Worker*>(handle);
    if (self == nullptr || self->worker == nullptr) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    return self->worker->work(self->handle, &respond, self, size, data);
}

LV2_Worker_Status Lv2Worker::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data) noexcept {
    auto* self = static_cast<Lv2Worker*>(handle);
    const std::size_t needed = kHeader + padded(size);
    if (self == nullptr || needed > kCapacity - self->used || (size > 0 && data == nullptr)) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    std::byte* at = self->responses.get() + self->used;
    std::memcpy(at, &size, sizeof size);
    if (size > 0) {
        std::memcpy(at + kHeader, data, size);
    }
    self->used += needed;
    return LV2_WORKER_SUCCESS;
}

void Lv2Worker::deliverResponses(bool afterRun) noexcept {
    if (worker == nullptr) {
        return;
    }
    // A response may schedule more work, whose responses land after it in
    // the same buffer: the loop reads up to the end as it grows.
    for (std::size_t at = 0; at < used;) {
        std::uint32_t size = 0;
        std::memcpy(&size, responses.get() + at, sizeof size);
        if (worker->work_response != nullptr) {
            worker->work_response(handle, size, responses.get() + at + kHeader);
        }
        at += kHeader + padded(size);
    }
    used = 0;
    if (afterRun && worker->end_run != nullptr) {
        worker->end_run(handle);
    }
}

}  // namespace kavro::host
