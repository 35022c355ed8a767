/*
 * Swaps file descriptor 2 for a temporary file while a CapturedStderr lives and answers the
 * captured text as one line. The constructor waits for the shared lock, then duplicates the real
 * stderr and redirects; restore undoes both, and take calls it before reading. When a setup step
 * fails, kept stays null: nothing is captured and take answers an empty string.
 */
#include "captured_stderr.h"

#include <unistd.h>

#include <string_view>

namespace kavro::host {

namespace {

std::mutex& captureLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

CapturedStderr::CapturedStderr() : turn(captureLock()) {
    // Flushes first so text buffered before the capture reaches the real stderr.
    std::fflush(stderr);
    kept = std::tmpfile();
    if (kept == nullptr) {
        return;
    }
    savedFd = ::dup(STDERR_FILENO);
    if (savedFd < 0 || ::dup2(::fileno(kept), STDERR_FILENO) < 0) {
        if (savedFd >= 0) {
            ::close(savedFd);
            savedFd = -1;
        }
        std::fclose(kept);
        kept = nullptr;
    }
}

CapturedStderr::~CapturedStderr() {
    restore();
    if (kept != nullptr) {
        std::fclose(kept);
    }
}

void CapturedStderr::restore() noexcept {
    if (savedFd >= 0) {
        std::fflush(stderr);
        ::dup2(savedFd, STDERR_FILENO);
        ::close(savedFd);
        savedFd = -1;
    }
    if (turn.owns_lock()) {
        turn.unlock();
    }
}

std::string CapturedStderr::take() {
    restore();
    std::string text;
    if (kept == nullptr) {
        return text;
    }
    std::rewind(kept);
    char chunk[1024];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, kept)) > 0;) {
        text.append(chunk, n);
    }
    std::fclose(kept);
    kept = nullptr;
    std::string line;
    std::size_t start = 0;
    // Example: "a  \n\nb\r\n" gives "a; b": trailing spaces and carriage returns go, and empty
    // lines are dropped.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string part = text.substr(start, end - start);
        while (!part.empty() &&
               (part.back() == ' ' || part.back() == '\r' || part.back() == '\t')) {
            part.pop_back();
        }
        if (!part.empty()) {
            line += (line.empty() ? "" : "; ") + part;
        }
        start = end + 1;
    }
    return line;
}

std::string withoutLibraryPrefix(std::string text) {
    // The first message is the cause; lilv's later ones only repeat it.
    text = text.substr(0, text.find("; "));
    for (std::string_view marker : {"(): error: ", "(): warning: "}) {
        // A marker counts only within the first 40 characters, so one further into the message is
        // kept. Example: "lilv_lib_open(): error: no file" becomes "no file".
        if (const auto at = text.find(marker); at != std::string::npos && at < 40) {
            text.erase(0, at + marker.size());
        }
    }
    if (text.rfind("error: ", 0) == 0) {
        text.erase(0, 7);
    }
    return text;
}

}  // namespace kavro::host
