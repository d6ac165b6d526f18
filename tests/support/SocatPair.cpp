/*
 * Starts socat with two raw pseudo-terminals linked into a temporary directory, then polls every 5
 * ms until both links exist. Ready stays false on any failure.
 */
#include "tests/support/SocatPair.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace kestrune::test {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

SocatPair::SocatPair(int timeoutMs) {
    if (dir_.Path().empty())
        return;
    a_ = dir_.Path() + "/a";
    b_ = dir_.Path() + "/b";
    if (!socat_.Start({"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_},
                      ChildProcess::Stream::Null))
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(Exists(a_) && Exists(b_))) {
        // Stops waiting at the deadline, or as soon as socat_.Wait(0) returns something other than
        // -1.
        if (std::chrono::steady_clock::now() >= end || socat_.Wait(0) != -1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready_ = true;
}

}  // namespace kestrune::test
