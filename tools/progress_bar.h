// A progress bar on stderr, shown only on a terminal and only once the render
// has taken more than a moment; it fits the terminal's width.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kavro::render {

// The bar's text for a fraction done, at most `columns` - 1 characters wide
// (the last column would wrap on some terminals).
std::string progressLine(double fraction, int columns);

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    void update(std::int64_t done, std::int64_t total);
    // Clears the bar.
    void finish();

  private:
    bool on;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last;
};

}  // namespace kavro::render
