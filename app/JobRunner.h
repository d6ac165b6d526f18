#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device/UserInterface.h"

namespace kestrune {

// Runs the program's device sequences, one at a time, on one worker thread, so that the window
// keeps repainting and answering while a sequence talks to the device.
//
// Run, IsBusy, Cancel and Stop belong to the window's thread. While a job runs, BusyChanged(true)
// tells the controls that would start other device work to disable themselves; this keeps the
// rule that two sequences never share the port. WorkerStatus and WorkerMessages are the core's
// status line and message boxes for code on the worker: a status text is queued to the window,
// a message box is shown on the window's thread and the worker waits for its answer. Called on
// the window's thread they act at once.
//
// Cancel raises a flag the maintenance link checks before each ping and exchange (see
// MSP_Protocol::SetCancelFlag), so a running sequence ends at its next exchange.
class JobRunner : public QObject {
    Q_OBJECT
public:
    // How long Stop waits for a cancelled job by default: one exchange's time-out and a margin.
    static constexpr int kStopTimeoutMs = 3000;

    // windowStatus and windowMessages are used on the window's thread only and must outlive the
    // runner.
    JobRunner(StatusLine& windowStatus, MessageBoxes& windowMessages, QObject* parent = nullptr);
    // Stops a running job (bounded wait) and ends the worker thread.
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Runs work on the one worker thread; done(result) runs afterwards on the window's thread.
    // False, and nothing runs, while another job runs (or after Stop).
    bool Run(const QString& name, std::function<int()> work, std::function<void(int)> done = {});
    bool IsBusy() const { return busy_; }
    // The name of the job running, empty when none.
    QString CurrentJob() const { return current_; }

    StatusLine& WorkerStatus();
    MessageBoxes& WorkerMessages();

    // Runs fn on the window's thread and waits for it to return. Called on the window's thread
    // it runs fn at once. From the worker: when the job is cancelled before fn has started, fn
    // is skipped and the call returns false.
    bool OnWindowThread(const std::function<void()>& fn);
    // Queues fn to the window's thread without waiting.
    void PostToWindow(std::function<void()> fn);
    bool IsWorkerThread() const;

    // Asks the running job to end at its next exchange; the flag is cleared when the next job
    // starts.
    void Cancel();
    bool IsCancelled() const { return cancel_.load(); }
    // The flag the maintenance link checks.
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }
    // Cancels the running job and waits up to timeoutMs for it to end; the job's done is not
    // called and no new job starts afterwards. True when no job runs any more.
    bool Stop(int timeoutMs = kStopTimeoutMs);

signals:
    void BusyChanged(bool busy);
    // A job ended (after its done ran).
    void Finished(const QString& name, int result);

private:
    class QueuedStatus;
    class QueuedMessages;
    struct Job {
        std::function<int()> work;
        unsigned serial = 0;
    };

    void Loop();
    void Complete(unsigned serial, int result);

    StatusLine& windowStatus_;
    MessageBoxes& windowMessages_;
    std::unique_ptr<QueuedStatus> workerStatus_;
    std::unique_ptr<QueuedMessages> workerMessages_;

    // Window's thread only.
    bool busy_ = false;
    bool stopped_ = false;
    QString current_;
    std::function<void(int)> done_;
    unsigned serial_ = 0;

    std::atomic<bool> cancel_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::unique_ptr<Job> pending_;  // guarded by lock_
    bool working_ = false;          // guarded by lock_
    bool quit_ = false;             // guarded by lock_
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace kestrune
