#include "interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kavro::render::interrupt {

namespace {

// What the handler touches: lock-free atomics, a sig_atomic_t and a fixed
// buffer, as only those may be shared with a signal handler; the handler
// itself makes async-signal-safe calls only (unlink, _exit).
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> stopping{false};
volatile std::sig_atomic_t caught = 0;
// The temporary file's name, valid while `named` is true. The release and
// acquire signal fences around `named` make the name's bytes visible to the
// handler before the flag says they are there.
char removable[4096] = {};
std::atomic<bool> named{false};

extern "C" void onSignal(int signal) {
    if (caught != 0) {
        if (named.load(std::memory_order_relaxed)) {
            std::atomic_signal_fence(std::memory_order_acquire);
            ::unlink(removable);
        }
        ::_exit(128 + signal);
    }
    caught = signal;
    stopping.store(true);
}

}  // namespace

void catchSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& requested() noexcept {
    return stopping;
}

int signalNumber() noexcept {
    return caught;
}

void removeOnSignal(const std::string& path) noexcept {
    // The flag goes down before the name changes, so a handler never unlinks
    // half a name; a name too long for the buffer is not removed by it.
    named.store(false, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.empty() || path.size() >= sizeof removable) {
        return;
    }
    std::memcpy(removable, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_release);
    named.store(true, std::memory_order_relaxed);
}

}  // namespace kavro::render::interrupt
