#include "interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kavro::render::interrupt {

namespace {

// What the handler touches: lock-free atomics, a sig_atomic_t and a fixed
// buffer, as only those may be shared with a signal handler; the handler
// itself makes async-signal-safe calls only (unlink, raise, _exit).
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> stopping{false};
volatile std::sig_atomic_t caught = 0;
// The temporary file's name, valid while `named` is true. The release and
// acquire signal fences around `named` make the name's bytes visible to the
// handler before the flag says they are there.
char removable[4096] = {};
std::atomic<bool> named{false};

void removeTemporary() noexcept {
    if (named.load(std::memory_order_relaxed)) {
        std::atomic_signal_fence(std::memory_order_acquire);
        ::unlink(removable);
    }
}

extern "C" void onSignal(int signal) {
    if (caught != 0) {
        removeTemporary();
        ::_exit(128 + signal);
    }
    caught = signal;
    stopping.store(true);
}

// A fault (a bad access, an abort) cannot be asked to stop: returning would
// run the faulting code again. The temporary file goes, then the signal's
// own action (a core dump) proceeds, as SA_RESETHAND restored it.
extern "C" void onFault(int signal) {
    removeTemporary();
    ::raise(signal);
}

// Signals whose default action ends the process and that ask from outside:
// each stops the render the way SIGTERM does.
constexpr int kStopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE,
                                SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR};
// The four the renderer has always caught, even when ignored on entry.
constexpr int kAlwaysCaught[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};
// Faults in the program itself.
constexpr int kFaultSignals[] = {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGSYS, SIGTRAP};

bool alwaysCaught(int signal) {
    for (const int always : kAlwaysCaught) {
        if (always == signal) {
            return true;
        }
    }
    return false;
}

// Installs the stop handler unless the signal was ignored on entry: a parent
// that ignores SIGXFSZ, say, wants the failed write instead.
void catchStop(int signal) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN && !alwaysCaught(signal)) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void catchSignals() {
    for (const int signal : kStopSignals) {
        catchStop(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catchStop(signal);
    }
    struct sigaction fault {};
    fault.sa_handler = onFault;
    fault.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigemptyset(&fault.sa_mask);
    for (const int signal : kFaultSignals) {
        ::sigaction(signal, &fault, nullptr);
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
