#pragma once

namespace kestrune::sim {

// While one lives, an interrupt of the program (Ctrl+C, SIGTERM; on Windows the console's
// Ctrl+C, Ctrl+Break and close) calls stop instead of ending the program, and a peer that hangs
// up does not kill it (SIGPIPE). stop runs in a signal handler (POSIX) or on the console's own
// thread (Windows): it may only do what is safe there, such as signalling a wake pipe. One at a
// time.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(void (*stop)());
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};

}  // namespace kestrune::sim
