#include "interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kavro::render::interrupt {

namespace {

std::atomic<bool> stopping{false};
volatile std::sig_atomic_t caught = 0;
// Read by the handler: a fixed buffer, as only async-signal-safe calls may
// run there.
char removable[4096] = {};

extern "C" void onSignal(int signal) {
    if (caught != 0) {
        if (removable[0] != '\0') {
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
    // Cleared first, so the handler never sees half a name.
    removable[0] = '\0';
    if (path.size() < sizeof removable) {
        std::memcpy(removable + 1, path.c_str() + (path.empty() ? 0 : 1), path.size());
        removable[0] = path.empty() ? '\0' : path[0];
    }
}

}  // namespace kavro::render::interrupt
