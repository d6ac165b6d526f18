/*
 * Lets a device-changing command finish its current step when Ctrl-C is pressed instead of dying
 * at once. While an InterruptGuard lives, SIGINT goes to a handler that sets a process-wide atomic
 * flag, puts back the default action so a second Ctrl-C ends the program, and writes a fixed note
 * with a raw write to descriptor 2.
 */
#include "cli/Interrupt.h"

#include <csignal>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrune::cli {

namespace {

std::atomic<bool> gRequested{false};
void (*gPrevious)(int) = SIG_DFL;

constexpr char kNote[] =
    "\nkestrune: Ctrl-C: the step in hand is finished or undone first; Ctrl-C again quits at "
    "once\n";

extern "C" void OnInterrupt(int) {
    // Only async-signal-safe calls here. The next Ctrl-C takes the default action: the end.
    std::signal(SIGINT, SIG_DFL);
    gRequested.store(true);
#ifdef _WIN32
    (void)_write(2, kNote, static_cast<unsigned>(sizeof kNote - 1));
#else
    (void)!::write(2, kNote, sizeof kNote - 1);
#endif
}

}  // namespace

InterruptGuard::InterruptGuard() {
    // The flag is cleared so a request from an earlier guard does not stop this command. SIG_ERR
    // is replaced by SIG_DFL so the destructor always restores a valid handler.
    gRequested.store(false);
    gPrevious = std::signal(SIGINT, OnInterrupt);
    if (gPrevious == SIG_ERR)
        gPrevious = SIG_DFL;
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, gPrevious);
}

const std::atomic<bool>* InterruptGuard::Flag() const {
    return &gRequested;
}

}  // namespace kestrune::cli
