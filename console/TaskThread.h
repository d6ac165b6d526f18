#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "console/ConsoleModel.h"

namespace kestrune {

// A thread that runs posted tasks in the order they fall due: the log window's thread where
// there is no window (the command line, tests, benchmarks).
class TaskThread final : public WindowThread {
public:
    TaskThread();
    ~TaskThread() override;
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void Post(int delayMs, std::function<void()> task) override;
    // Runs task on the thread and waits for it.
    void RunSync(const std::function<void()>& task);

private:
    using Clock = std::chrono::steady_clock;
    void Loop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrune
