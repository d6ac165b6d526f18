#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/UserInterface.h"
#include "link/maintport/MSP_Protocol.h"

namespace kestrune {

// The thread that controls a LineOwner (a program's window thread; a task thread in tests and
// tools): work handed to it runs there, in the order it was queued. Tasks still queued when the
// owner goes must not run (the window's queue drops them with the object they are queued to).
class ControlThread {
public:
    virtual ~ControlThread() = default;
    virtual void Post(std::function<void()> task) = 0;
    // True on the controlling thread.
    virtual bool IsCurrent() const = 0;
};

// One owner for the device line. Every activity that uses the maintenance port (a read or a
// write, the host search, a firmware load, the override and its wait, the link test's run, the
// console's reader) runs on the owner's one worker thread, one at a time, so that two of them
// never share the port, and the controlling thread stays free to repaint.
//
// A job runs once and ends; its done runs afterwards on the controlling thread. The background
// activity (the console's reader) runs on the same worker whenever no job runs: a job that wants
// the line asks it to return and starts when it has, and the background comes back after the
// job. Cancel asks the running job to end: loops watch KeepGoing, the link fails its pings and
// exchanges at once, except the restore steps of a sequence (MSP_Protocol::RestoreScope), which
// still put the device back as it was. HardCancel stops those too.
//
// The line guard (AttachLine) checks every use of the port: allowed on the worker, on the
// controlling thread inside a window call of the running job (OnControlThread), and once the
// owner has stopped; anything else counts as a violation and is reported once per operation.
//
// Run, Cancel, HardCancel, SetBackground, ClearBackground, Stop, IsBusy and the unsaid
// messages belong to the controlling thread; the rest may be called from any thread.
class LineOwner {
public:
    // How long Stop waits for a cancelled job by default: one exchange's time-out and a margin.
    static constexpr int kStopWaitMs = 3000;

    struct Job {
        std::string name;
        std::function<int()> work;
        // Runs on the controlling thread after work, with its result (not after Stop).
        std::function<void(int)> done;
        // Where stopping the job would leave the device worse off than letting it end (a
        // firmware load after its erase): the question to ask before a close stops it.
        std::string stopQuestion;
        // A write that leaves the device half set up when cut short: a close lets it run to its
        // end (CancelUnlessRunsToEnd) instead of cancelling it.
        bool runsToEnd = false;
    };
    // The background activity: returns once stop is raised (or by itself, which ends it).
    using Background = std::function<void(const std::atomic<bool>& stop)>;

    // Told on the controlling thread.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void OnBusyChanged(bool busy) = 0;
        // A job ended; its done has run.
        virtual void OnFinished(const std::string& name, int result) = 0;
    };

    // controlStatus and controlMessages are used on the controlling thread only; all three
    // outlive the owner.
    LineOwner(ControlThread& control, StatusLine& controlStatus, MessageBoxes& controlMessages);
    // Stops (bounded) and ends the worker; detaches the line.
    ~LineOwner();
    LineOwner(const LineOwner&) = delete;
    LineOwner& operator=(const LineOwner&) = delete;

    // The port this owner guards: its cancel flags and the line guard are set here and cleared
    // by DetachLine (and the destructor). The port must outlive the owner or be detached first.
    void AttachLine(MSP_Protocol& line);
    void DetachLine();
    void SetObserver(Observer* observer) { observer_ = observer; }

    // --- the controlling thread ---
    // Queues job for the worker; false, and nothing runs, while another job runs or after Stop.
    bool Run(Job job);
    bool IsBusy() const { return busy_; }
    const std::string& CurrentJob() const { return current_; }
    const std::string& StopQuestion() const { return stopQuestion_; }
    // Installs (or replaces) the background activity.
    void SetBackground(std::string name, Background work);
    // Asks the background activity to return; it does not come back.
    void ClearBackground();
    bool HasBackground() const;
    // Asks the running job to end (its restore steps still run).
    void Cancel();
    // The same, except for a job that runs to its end (Job::runsToEnd).
    void CancelUnlessRunsToEnd();
    // Ends even the restore steps: for a job that did not end within its bound.
    void HardCancel();
    // Cancels the running job, stops the background and waits up to timeoutMs for the worker
    // to be free; the job's done is not called and nothing runs afterwards. Holds the
    // controlling thread: window calls not yet started are skipped. True when nothing runs.
    bool Stop(int timeoutMs = kStopWaitMs);
    bool Stopped() const { return stopped_.load(); }
    // Texts of the messages (OK boxes) a cancelled job did not show while putting the device
    // back (inside a RestoreScope: what it could not put back), oldest first; emptied. The
    // messages a cancel itself brings about (an exchange cut short) are dropped.
    std::vector<std::string> TakeUnsaid();

    // --- any thread ---
    bool IsCancelled() const { return cancel_.load(); }
    // True while the running job has not been cancelled: the run flag of a job's loops.
    const std::atomic<bool>& KeepGoing() const { return keepGoing_; }
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }
    // The controlling thread's status line and message boxes for code on the worker: a status
    // text is queued, a message box is shown on the controlling thread and the worker waits for
    // the answer. After a cancel, questions get the answer that goes on least and OK boxes are
    // not shown (see TakeUnsaid). Called on the controlling thread they act at once.
    StatusLine& WorkerStatus();
    MessageBoxes& WorkerMessages();
    // Runs fn on the controlling thread and waits until it returned (at once when called there).
    // The line may be used inside fn for the running job. False when fn was skipped (the
    // controlling thread is held in Stop).
    bool OnControlThread(const std::function<void()>& fn);
    void PostToControl(std::function<void()> fn);
    bool IsWorkerThread() const;
    // True where the guarded line may be used now (see the class comment).
    bool MayUseLine() const;
    // Uses of the line outside a job since the owner was made, and their operations.
    uint64_t Violations() const { return violations_.load(); }
    std::vector<std::string> ViolatingOperations() const;

private:
    class QueuedStatus;
    class QueuedMessages;
    struct Pending {
        std::function<int()> work;
        unsigned serial = 0;
    };
    struct BackgroundSlot {
        std::string name;
        Background work;
    };

    void Loop();
    void Complete(unsigned serial, int result);
    void NoteViolation(const char* operation);
    void NoteUnsaid(const std::string& text);
    void StopBackgroundLocked();

    ControlThread& control_;
    StatusLine& controlStatus_;
    MessageBoxes& controlMessages_;
    std::unique_ptr<QueuedStatus> workerStatus_;
    std::unique_ptr<QueuedMessages> workerMessages_;
    Observer* observer_ = nullptr;
    MSP_Protocol* line_ = nullptr;

    // The controlling thread's view.
    bool busy_ = false;
    std::atomic<bool> stopped_{false};
    std::string current_;
    std::string stopQuestion_;
    bool runsToEnd_ = false;
    std::function<void(int)> done_;
    unsigned serial_ = 0;

    std::atomic<bool> cancel_{false};
    std::atomic<bool> hardCancel_{false};
    std::atomic<bool> keepGoing_{true};
    std::atomic<bool> backgroundStop_{false};
    std::atomic<bool> controlHeld_{false};  // the controlling thread waits in Stop

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::unique_ptr<Pending> pending_;            // guarded by lock_
    std::shared_ptr<BackgroundSlot> background_;  // guarded by lock_
    bool jobRunning_ = false;                     // guarded by lock_
    bool backgroundRunning_ = false;              // guarded by lock_
    bool quit_ = false;                           // guarded by lock_
    std::thread::id workerId_;                    // guarded by lock_
    std::thread worker_;

    mutable std::mutex noteLock_;
    std::vector<std::string> unsaid_;     // guarded by noteLock_
    std::vector<std::string> violating_;  // guarded by noteLock_
    std::atomic<uint64_t> violations_{0};
};

}  // namespace kestrune
