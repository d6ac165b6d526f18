/*
 * Installs POSIX handlers so SIGINT and SIGTERM call a stop function kept in a file-level pointer,
 * ignores SIGPIPE, and puts SIGINT and SIGTERM back to default handling on destruction.
 */
#include "sim/StopSignals.h"

#include <csignal>

namespace kestrune::sim {

namespace {

void (*g_stop)() = nullptr;

extern "C" void OnStopSignal(int) {
    // Checks for null because the pointer is only set between construction and destruction of the
    // guard.
    if (g_stop)
        g_stop();
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(void (*stop)()) {
    g_stop = stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopOnInterrupt::~StopOnInterrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_stop = nullptr;
}

}  // namespace kestrune::sim
