/*
 * Draws a one-line progress bar on stderr, and only when stderr is a terminal. ProgressBar shows
 * nothing for the first 500 ms after it is constructed, then redraws at most every 100 ms. Each
 * redraw returns to the start of the line and clears it. finish, which the destructor also calls,
 * erases a bar that was drawn.
 */
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kavro::render {

namespace {

// The width comes from the terminal, else from COLUMNS when it is positive, else 80.
int terminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) {
            return value;
        }
    }
    return 80;
}

}  // namespace

// At 0.5 with 80 columns: percent " 50%", tail "  50%" (5), room 79, width min(30, 72) = 30,
// filled 15, giving 37 characters. With 5 columns room 4 < 5 gives " 50%"; with 8 columns width 0
// gives the percentage alone.
std::string progressLine(double fraction, int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    char percent[8];
    // Truncates, so 99.9% shows 99% and only a finished render shows 100%.
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    const std::string tail = std::string(" ") + percent;
    const int room = columns - 1;
    if (room < static_cast<int>(tail.size())) {
        return std::string(percent).substr(0, static_cast<std::size_t>(std::max(room, 0)));
    }
    // "[" bar "]" and the percentage; the bar at most 30 wide.
    const int width = std::min(30, room - static_cast<int>(tail.size()) - 2);
    if (width < 1) {
        return percent;
    }
    const int filled = static_cast<int>(fraction * width);
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    bar += ']';
    bar += tail;
    return bar;
}

ProgressBar::ProgressBar(bool enabled) : on(enabled && ::isatty(STDERR_FILENO)) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(std::int64_t done, std::int64_t total) {
    if (!on) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start < std::chrono::milliseconds(500)) {
        return;
    }
    if (shown && now - last < std::chrono::milliseconds(100)) {
        return;
    }
    last = now;
    shown = true;
    // A zero total shows 0%.
    const double fraction =
        total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    // Read each time: the pane may be resized during the render.
    std::fprintf(stderr, "\r\033[K%s", progressLine(fraction, terminalColumns()).c_str());
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (shown) {
        std::fprintf(stderr, "\r\033[K");
    }
    // Reset so that a later update draws again without the 100 ms wait.
    shown = false;
}

}  // namespace kavro::render
