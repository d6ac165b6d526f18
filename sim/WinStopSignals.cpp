/*
 * Registers a console control handler that calls the stored stop function for Ctrl+C, Ctrl+Break
 * and console close, and reports those events as handled.
 */
#include <windows.h>

#include <atomic>

#include "sim/StopSignals.h"

namespace kestrune::sim {

namespace {

// Atomic because the console thread reads it while the constructor and destructor write it.
std::atomic<void (*)()> g_stop{nullptr};

// Runs on a thread the console starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (auto stop = g_stop.load()) {
                stop();
                return TRUE;
            }
            // With no stop function, FALSE passes the event on to the next handler in the chain.
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(void (*stop)()) {
    g_stop.store(stop);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopOnInterrupt::~StopOnInterrupt() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_stop.store(nullptr);
}

}  // namespace kestrune::sim
