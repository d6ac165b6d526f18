#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "console/OverrideJob.h"
#include "tests/support/ChildProcess.h"

namespace kestrune::test {

// Starts override programs as plain child processes, which the test ends afterwards (the child
// is killed and reaped with the launcher). Notes what it started, the exit status of what ended,
// and when the override has started waiting.
class ChildLauncher final : public ProgramLauncher {
public:
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string&) override {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        started.push_back(argv);
        return child.Start(argv, ChildProcess::Stream::Null, ChildProcess::Stream::Inherit);
    }
    bool WaitForExit(const std::atomic<bool>& keepWaiting) override {
        waiting = true;
        for (int waited = 0; waited < 60'000 && keepWaiting.load(); waited += kWaitPollMs) {
            exitStatus = child.Wait(kWaitPollMs);
            if (exitStatus != -1)
                return true;
        }
        return false;
    }

    ChildProcess child;
    std::vector<std::vector<std::string>> started;
    int exitStatus = -1;
    std::atomic<bool> waiting{false};
};

}  // namespace kestrune::test
