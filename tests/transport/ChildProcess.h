#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrune::test {

// A helper program a test starts and always stops again: socat, a Python server. Its standard
// output can be read line by line; its standard error goes to /dev/null.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH). False when it could not be started.
    bool Start(const std::vector<std::string>& argv, bool captureStdout);
    // Next line of standard output without its line end; false on time-out or end of output.
    bool ReadLine(std::string& line, int timeoutMs);
    // Reads lines until one equals expected; false when it does not come in time.
    bool WaitForLine(const std::string& expected, int timeoutMs);
    // Ends the process (SIGKILL) and reaps it; harmless when it is not running.
    void Kill();
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string pending_;
};

// A fresh private directory under the system's temp folder, removed with what it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kestrune::test
