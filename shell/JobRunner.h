#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "device/LineOwner.h"
#include "device/UserInterface.h"

namespace kestrune {

// How closing the program treats a job (LineOwner::Job).
struct JobOptions {
    // Asked before a close stops the job (empty: nothing to ask).
    QString stopQuestion;
    // A write that a close lets run to its end instead of cancelling it.
    bool runsToEnd = false;

    static JobOptions RunsToEnd(bool runs = true) { return JobOptions{QString(), runs}; }
    static JobOptions AskBeforeStop(const QString& question) { return JobOptions{question, false}; }
};

// The window's owner of the device line: runs the program's device activities, one at a time,
// on one worker thread, so that the window keeps repainting and answering while a sequence
// talks to the device (LineOwner does the work; this puts it on the window's thread and turns
// its notifications into signals).
//
// Run, IsBusy, Cancel and Stop belong to the window's thread. While a job runs, BusyChanged(true)
// tells every control that would touch the line to disable itself (in the utility,
// Binder::DisableWhileBusy is the one way pages do that); the background activity (the console's
// reader) does not count as busy: it steps aside for any job. WorkerStatus and WorkerMessages are
// the core's status line and message boxes for code on the worker: a status text is queued to the
// window, a message box is shown on the window's thread and the worker waits for its answer. Called
// on the window's thread they act at once.
//
// Cancel asks the running job to end: the maintenance link fails its pings and exchanges at
// once, loops watch KeepGoing, and the sequence's restore steps still put the device back.
class JobRunner : public QObject, private LineOwner::Observer {
    Q_OBJECT
public:
    static constexpr int kStopTimeoutMs = LineOwner::kStopWaitMs;

    // windowStatus and windowMessages are used on the window's thread only and must outlive the
    // runner.
    JobRunner(StatusLine& windowStatus, MessageBoxes& windowMessages, QObject* parent = nullptr);
    // Stops a running job (bounded wait) and ends the worker thread.
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    LineOwner& Owner() { return *owner_; }
    // The port whose uses the runner guards (see LineOwner::AttachLine).
    void AttachLine(MSP_Protocol& line) { owner_->AttachLine(line); }

    // Runs work on the one worker thread; done(result) runs afterwards on the window's thread.
    // False, and nothing runs, while another job runs (or after Stop).
    bool Run(const QString& name, std::function<int()> work, std::function<void(int)> done = {},
             const JobOptions& options = {});
    bool IsBusy() const { return owner_->IsBusy(); }
    // Keeps the window's events going until no job runs (the job's done has run by then).
    void WaitIdle();
    // The name of the job running, empty when none.
    QString CurrentJob() const { return QString::fromStdString(owner_->CurrentJob()); }
    QString StopQuestion() const { return QString::fromStdString(owner_->StopQuestion()); }

    // The background activity that runs whenever no job does (see LineOwner::SetBackground).
    void SetBackground(const QString& name, LineOwner::Background work) {
        owner_->SetBackground(name.toStdString(), std::move(work));
    }
    void ClearBackground() { owner_->ClearBackground(); }

    StatusLine& WorkerStatus() { return owner_->WorkerStatus(); }
    MessageBoxes& WorkerMessages() { return owner_->WorkerMessages(); }

    // Runs fn on the window's thread and waits for it to return; the line may be used there for
    // the running job. Called on the window's thread it runs fn at once. False when fn was
    // skipped because the window's thread is held in Stop.
    bool OnWindowThread(const std::function<void()>& fn) { return owner_->OnControlThread(fn); }
    // Queues fn to the window's thread without waiting.
    void PostToWindow(std::function<void()> fn) { owner_->PostToControl(std::move(fn)); }
    bool IsWorkerThread() const { return owner_->IsWorkerThread(); }

    // Asks the running job to end; the flag is cleared when the next job starts.
    void Cancel() { owner_->Cancel(); }
    void CancelUnlessRunsToEnd() { owner_->CancelUnlessRunsToEnd(); }
    // Ends even the restore steps of the running job.
    void HardCancel() { owner_->HardCancel(); }
    bool IsCancelled() const { return owner_->IsCancelled(); }
    // True while the running job has not been cancelled: the run flag of its loops.
    const std::atomic<bool>& KeepGoing() const { return owner_->KeepGoing(); }
    // The flag the maintenance link checks.
    const std::atomic<bool>* CancelFlag() const { return owner_->CancelFlag(); }
    // Cancels the running job and waits up to timeoutMs for it to end; the job's done is not
    // called and no new job starts afterwards. True when no job runs any more.
    bool Stop(int timeoutMs = kStopTimeoutMs) { return owner_->Stop(timeoutMs); }
    // What cancelled jobs could not put back (their OK messages, not shown then), oldest first;
    // emptied. Unless held, they are shown once the job has ended.
    QStringList TakeUnsaid();
    void HoldUnsaid(bool hold) { holdUnsaid_ = hold; }

signals:
    void BusyChanged(bool busy);
    // A job ended (after its done ran).
    void Finished(const QString& name, int result);

private:
    class WindowThread;

    void OnBusyChanged(bool busy) override { emit BusyChanged(busy); }
    void OnFinished(const std::string& name, int result) override;

    MessageBoxes& windowMessages_;
    bool holdUnsaid_ = false;
    std::unique_ptr<WindowThread> window_;
    std::unique_ptr<LineOwner> owner_;
};

}  // namespace kestrune
