#pragma once

#include <atomic>

namespace kestrune::cli {

// Ctrl-C for a command that changes the device. While a guard lives, the first Ctrl-C only
// asks the command to end safely: Requested() turns true and a note on standard error says that
// the step in hand is finished or undone; the command looks at the flag between its steps and
// says what it did. A second Ctrl-C ends the program at once, as Ctrl-C does without a guard.
// One guard at a time; the handler that was there before comes back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    bool Requested() const { return Flag()->load(); }
    // For code that takes a stop request as a flag.
    const std::atomic<bool>* Flag() const;
};

}  // namespace kestrune::cli
