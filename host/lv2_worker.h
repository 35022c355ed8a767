// The worker an LV2 host gives its plug-ins, run synchronously: work a
// plug-in schedules is done at once, in the scheduling call, and the
// responses it sends are handed back to the plug-in after its run (and
// before the next one). Offline that is as good as a worker thread, and it
// keeps every render the same.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kavro::host {

// Pinned (the plug-in keeps a pointer to schedule()); create it on the heap.
class Lv2Worker {
  public:
    Lv2Worker();
    Lv2Worker(const Lv2Worker&) = delete;
    Lv2Worker& operator=(const Lv2Worker&) = delete;

    LV2_Worker_Schedule* schedule() noexcept { return &scheduleFeature; }

    // The instance's worker interface, once instantiated (null for none).
    // Work scheduled before then is refused as unknown.
    void attach(LV2_Handle plugin, const LV2_Worker_Interface* interface) noexcept;

    // [audio thread, around run] hands the plug-in the responses kept so
    // far, in order (those a response causes included); after a run, then
    // ends the cycle (end_run).
    void deliverResponses(bool afterRun) noexcept;

  private:
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                          const void* data) noexcept;
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data) noexcept;

    // Responses as: size (in 8 bytes), data padded to 8 bytes; kept between the
    // plug-in's work and its next response call. Fixed in size, so keeping
    // one allocates nothing; a response that does not fit is refused as
    // LV2_WORKER_ERR_NO_SPACE, as a full ring would be.
    static constexpr std::size_t kCapacity = 65536;
    std::unique_ptr<std::byte[]> responses;
    std::size_t used = 0;
    LV2_Handle handle = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    LV2_Worker_Schedule scheduleFeature;
};

}  // namespace kavro::host
