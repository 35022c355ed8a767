// Ending a render on a signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, the real-time
// signals, ...): the first signal asks the render loop to stop (it then
// removes its temporary file and exits with 128 + the signal number); a
// second one removes the temporary file and exits at once. A signal ignored on
// entry stays ignored, except SIGINT, SIGTERM, SIGHUP and SIGPIPE. A fault
// (SIGSEGV, SIGABRT, ...) removes the temporary file and then takes its
// default action.
#pragma once

#include <atomic>
#include <string>

namespace kavro::render::interrupt {

// Installs the handlers.
void catchSignals();
// Lets SIGPIPE pass unnoticed: a finished render is not failed by a reader
// that closed its end of the pipe.
void ignoreBrokenPipe();
// Set once a signal arrived.
const std::atomic<bool>& requested() noexcept;
// The signal that arrived, or 0.
int signalNumber() noexcept;
// The file the handler removes when it ends the program; empty for none.
void removeOnSignal(const std::string& path) noexcept;

}  // namespace kavro::render::interrupt
