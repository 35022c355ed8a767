// What the process writes to its standard error while one of these lives,
// kept instead of shown. lilv and serd report bad metadata and libraries that
// do not load only there, so the LV2 backend wraps loading in one and turns
// the text into the cause of its one-line error. Swaps file descriptor 2 for
// the whole process: captures in two threads take turns (one lock), and what
// another thread writes meanwhile is kept too (kavro-render opens plug-ins
// before its render starts, so nothing else writes then).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kavro::host {

class CapturedStderr {
  public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture (stderr is restored) and answers what was written,
    // as one line: line breaks become "; ", outer spaces go. Later calls
    // answer "".
    std::string take();

  private:
    void restore() noexcept;

    std::unique_lock<std::mutex> turn;  // held while fd 2 is swapped
    int savedFd = -1;                   // the real stderr, while captured
    std::FILE* kept = nullptr;          // where fd 2 points meanwhile
};

// The first message of a captured text (the cause: lilv's later ones repeat
// it), without the prefixes lilv and serd add ("lilv_lib_open(): error: ").
std::string withoutLibraryPrefix(std::string text);

}  // namespace kavro::host
