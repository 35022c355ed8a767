/*
 * Keeps what plug-ins log for the host to collect later. printf hands its arguments to vprintf,
 * which formats each message into a 512-byte stack buffer and passes it to keep. keep trims the
 * text and packs it into one fixed buffer as a record of type, text and NUL. take walks those
 * records back into messages, appends a count of dropped ones, and empties the buffer.
 */
#include "lv2_log_sink.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kavro::host {

Lv2LogSink::Lv2LogSink() : logFeature{this, &Lv2LogSink::printf, &Lv2LogSink::vprintf} {}

void Lv2LogSink::setLevels(std::uint32_t error, std::uint32_t warning, std::uint32_t note,
                           std::uint32_t trace) noexcept {
    errorType = error;
    warningType = warning;
    noteType = note;
    traceType = trace;
}

int Lv2LogSink::printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const int written = vprintf(handle, type, format, args);
    va_end(args);
    return written;
}

int Lv2LogSink::vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                        va_list args) noexcept {
    if (handle == nullptr || format == nullptr) {
        return 0;
    }
    char text[512];
    // Text longer than 511 characters is cut off, but the returned count is the full formatted
    // length.
    const int written = std::vsnprintf(text, sizeof text, format, args);
    if (written < 0) {
        return written;
    }
    static_cast<Lv2LogSink*>(handle)->keep(type, text);
    return written;
}

// One line: line breaks and tabs become spaces, outer spaces go.
void Lv2LogSink::keep(LV2_URID type, const char* text) noexcept {
    // Trace messages are dropped only once setLevels has given a nonzero trace URID.
    if (type == traceType && traceType != 0) {
        return;
    }
    while (*text == ' ' || *text == '\n' || *text == '\r' || *text == '\t') {
        ++text;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\n' ||
                          text[length - 1] == '\r' || text[length - 1] == '\t')) {
        --length;
    }
    if (length == 0) {
        return;
    }
    // A record needs the 4-byte type, the text and a NUL. With used at 16380, a 3-character
    // message needs 8 bytes, overruns 16384, and is counted as dropped rather than stored.
    if (used + sizeof type + length + 1 > buffer.size()) {
        ++droppedCount;
        return;
    }
    // memcpy is used because records start at any byte offset, so the type is not aligned.
    std::memcpy(buffer.data() + used, &type, sizeof type);
    char* to = buffer.data() + used + sizeof type;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        to[i] = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    to[length] = '\0';
    used += sizeof type + length + 1;
}

const char* Lv2LogSink::levelName(LV2_URID type) const noexcept {
    if (type == errorType) {
        return "error";
    }
    if (type == warningType) {
        return "warning";
    }
    return "note";
}

std::vector<Lv2LogMessage> Lv2LogSink::take() {
    std::vector<Lv2LogMessage> messages;
    for (std::size_t at = 0; at < used;) {
        LV2_URID type = 0;
        std::memcpy(&type, buffer.data() + at, sizeof type);
        const char* text = buffer.data() + at + sizeof type;
        messages.push_back({levelName(type), text});
        // The next record is found by strlen, which works because the stored text never holds a
        // NUL of its own.
        at += sizeof type + std::strlen(text) + 1;
    }
    if (droppedCount > 0) {
        messages.push_back({"note", std::to_string(droppedCount) + " more messages did not fit"});
    }
    used = 0;
    droppedCount = 0;
    return messages;
}

}  // namespace kavro::host
