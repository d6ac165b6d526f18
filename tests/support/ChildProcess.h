#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kestrune::test {

// A helper program a test or benchmark starts and always stops again: socat, a Python server,
// kestrune-devsim. Its standard output can be read line by line. The child runs in a process
// group of its own, which Kill ends whole, and the system kills it when the thread that started
// it ends, so that it never outlives a test that fails, throws or is killed by its time-out.
class ChildProcess {
public:
    // Where one of the child's output streams goes.
    enum class Stream { Pipe, Null, Inherit };

    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH unless it names a path), with standard input empty.
    // Standard output is readable through ReadLine when out is Pipe (Null and Inherit are
    // allowed too); standard error goes where err says (Pipe counts as Null). False when it
    // could not be started.
    bool Start(const std::vector<std::string>& argv, Stream out = Stream::Pipe,
               Stream err = Stream::Null);
    // Next line of standard output without its line end; false on time-out or end of output.
    bool ReadLine(std::string& line, int timeoutMs);
    // The same, empty on time-out or end of output.
    std::string ReadLine(int timeoutMs = 5000);
    // Reads the next line: what follows prefix there, empty when the line does not begin with
    // it or no line comes in time.
    std::string ReadAfter(const std::string& prefix, int timeoutMs = 10000);
    // Reads lines until one equals expected; false when it does not come in time.
    bool WaitForLine(const std::string& expected, int timeoutMs);
    // Waits up to timeoutMs for the process to end: its exit status, 128 + the signal that
    // ended it, or -1 when it is still running (or was never started).
    int Wait(int timeoutMs = 3000);
    // Sends sig, then waits as Wait does.
    int Stop(int sig = SIGTERM, int timeoutMs = 3000);
    // Ends the process and its group (SIGKILL) and reaps it; harmless when it is not running.
    void Kill();
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string pending_;
};

}  // namespace kestrune::test
