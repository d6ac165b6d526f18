/*
 * Runs posted callbacks on one worker thread, each once its due time comes. Post files a task in a
 * multimap keyed by due time and wakes the loop. Loop sleeps until the earliest due time or a new
 * post, then runs that task with lock_ released. RunSync posts a task and blocks until it has run.
 * The destructor sets stopping_ and joins, so tasks still queued are dropped without running.
 */
#include "console/TaskThread.h"

namespace kestrune {

// thread_ is the last member declared, so the lock, the queue and the flag already exist when Loop
// starts.
TaskThread::TaskThread() : thread_([this] { Loop(); }) {}

TaskThread::~TaskThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TaskThread::Post(int delayMs, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    }
    wake_.notify_all();
}

void TaskThread::RunSync(const std::function<void()>& task) {
    // On the worker itself the task runs in place, because waiting there for the queue would never
    // return.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    Post(0, [&] {
        task();
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> guard(doneLock);
    doneSignal.wait(guard, [&] { return done; });
}

void TaskThread::Loop() {
    std::unique_lock<std::mutex> guard(lock_);
    while (true) {
        if (stopping_)
            return;
        if (tasks_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = tasks_.begin();
        if (first->first > Clock::now()) {
            wake_.wait_until(guard, first->first);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        tasks_.erase(first);
        // Unlocking lets a task call Post without deadlocking.
        guard.unlock();
        task();
        guard.lock();
    }
}

}  // namespace kestrune
