#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "device/LineOwner.h"

namespace kestrune::test {

// A controlling thread for a LineOwner without a window: a thread of its own that runs what is
// posted to it in order. Sync runs a task there and waits for it (the test's "clicks"); Drain
// waits until everything posted so far has run. Destroy the owner first, then the loop.
class ControlLoop final : public ControlThread {
public:
    ControlLoop() : thread_([this] { Loop(); }) {}
    ~ControlLoop() override {
        {
            std::lock_guard guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ControlLoop(const ControlLoop&) = delete;
    ControlLoop& operator=(const ControlLoop&) = delete;

    void Post(std::function<void()> task) override {
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    bool IsCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs task on the loop and waits until it has run.
    void Sync(const std::function<void()>& task) {
        if (IsCurrent()) {
            task();
            return;
        }
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool done = false;
        Post([&] {
            task();
            std::lock_guard guard(doneLock);
            done = true;
            doneSignal.notify_all();
        });
        std::unique_lock guard(doneLock);
        doneSignal.wait(guard, [&] { return done; });
    }
    void Drain() {
        Sync([] {});
    }

private:
    void Loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return quit_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;  // quit, and nothing left
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

// A line owner on its own control loop, with the device's port attached (or attached later).
struct OwnedLine {
    OwnedLine(StatusLine& status, MessageBoxes& messages) : owner(loop, status, messages) {}
    OwnedLine(MSP_Protocol& line, StatusLine& status, MessageBoxes& messages)
        : owner(loop, status, messages) {
        owner.AttachLine(line);
    }
    ~OwnedLine() {
        loop.Sync([this] { owner.Stop(); });
        loop.Drain();  // what the worker posted before it stopped runs while the owner lives
    }

    // Runs job as a device job and waits until its done has run; its result.
    int RunAndWait(std::string name, std::function<int()> work) {
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
        int result = -1;
        bool queued = false;
        LineOwner::Job job;
        job.name = std::move(name);
        job.work = std::move(work);
        job.done = [&](int r) {
            std::lock_guard guard(lock);
            result = r;
            ended = true;
            changed.notify_all();
        };
        loop.Sync([&] { queued = owner.Run(std::move(job)); });
        if (!queued)
            return -1000;
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return ended; });
        return result;
    }

    // Queues a job without waiting for it; false when another job runs.
    bool Start(std::string name, std::function<int()> work) {
        LineOwner::Job job;
        job.name = std::move(name);
        job.work = std::move(work);
        job.done = [this](int r) {
            std::lock_guard guard(lock_);
            lastResult_ = r;
        };
        bool queued = false;
        loop.Sync([&] { queued = owner.Run(std::move(job)); });
        return queued;
    }
    // Waits up to limitMs for the owner to be free (the last job's done has run).
    bool WaitIdle(int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            bool busy = true;
            loop.Sync([&] { busy = owner.IsBusy(); });
            if (!busy)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int LastResult() {
        std::lock_guard guard(lock_);
        return lastResult_;
    }
    void Cancel() {
        loop.Sync([this] { owner.Cancel(); });
    }

    ControlLoop loop;
    LineOwner owner;

private:
    std::mutex lock_;
    int lastResult_ = -1;
};

}  // namespace kestrune::test
