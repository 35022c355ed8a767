// The log an LV2 host gives its plug-ins: what a plug-in logs is kept, each
// message one line, for the host to show as it shows its own messages (never
// written to a stream by the plug-in's call).
#pragma once

#include <lv2/log/log.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro::host {

struct Lv2LogMessage {
    std::string level;  // "error", "warning", "note" or "trace"
    std::string text;   // one line, trimmed
};

// Pinned (the plug-in keeps a pointer to log()); create it on the heap. The
// calls may come from run: they write into a buffer of fixed size, allocate
// nothing, and drop what does not fit (counted).
class Lv2LogSink {
  public:
    Lv2LogSink();
    Lv2LogSink(const Lv2LogSink&) = delete;
    Lv2LogSink& operator=(const Lv2LogSink&) = delete;

    // The URIDs of log:Error, log:Warning, log:Note and log:Trace.
    void setLevels(std::uint32_t error, std::uint32_t warning, std::uint32_t note,
                   std::uint32_t trace) noexcept;

    LV2_Log_Log* log() noexcept { return &logFeature; }

    // The messages kept since the last take, oldest first (trace messages
    // left out, and a last note saying how many did not fit, if any), and
    // empties the buffer.
    std::vector<Lv2LogMessage> take();

  private:
    // [any thread of the plug-in's, one at a time] keeps one message.
    static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) noexcept;
    static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                       va_list args) noexcept;
    void keep(LV2_URID type, const char* text) noexcept;
    const char* levelName(LV2_URID type) const noexcept;

    // Messages as: type (4 bytes), text, NUL; one after the other.
    static constexpr std::size_t kCapacity = 16384;
    std::array<char, kCapacity> buffer{};
    std::size_t used = 0;
    std::size_t droppedCount = 0;
    std::uint32_t errorType = 0, warningType = 0, noteType = 0, traceType = 0;
    LV2_Log_Log logFeature;
};

}  // namespace kavro::host
