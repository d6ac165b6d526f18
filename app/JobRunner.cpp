/*
 * Runs one job at a time on its own worker thread, started from and reported back to the runner's
 * own thread. Run hands a job over through pending_ under lock_. Loop runs the job and queues
 * Complete back, and a serial number lets late results from dropped jobs be ignored. The
 * worker-side status line and message boxes forward their calls to the window's objects through
 * queued calls. The message boxes and OnWindowThread make the worker wait, polling the cancel
 * flag, until the window thread has answered.
 */
#include "app/JobRunner.h"

#include <QThread>
#include <chrono>
#include <exception>

#include "link/ResultCodes.h"

namespace kestrune {

namespace {

// How often a worker waiting for the window's thread looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// The answer a message box gets when its job is cancelled before the user answered: the
// choice that goes on least.
MessageBoxes::Answer CancelledAnswer(MessageBoxes::Buttons buttons) {
    // Ok gives Ok, YesNo gives No, and YesNoCancel, or any other value, gives Cancel.
    switch (buttons) {
        case MessageBoxes::Buttons::Ok:
            return MessageBoxes::Answer::Ok;
        case MessageBoxes::Buttons::YesNo:
            return MessageBoxes::Answer::No;
        case MessageBoxes::Buttons::YesNoCancel:
            break;
    }
    return MessageBoxes::Answer::Cancel;
}

// A call from the worker into the window's thread and the worker waiting for it.
struct WindowCall {
    // The window thread sets started before running the call and finished after it. The worker
    // sets abandoned when it gives up, so a call that arrives late does nothing.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool finished = false;
    bool abandoned = false;
};

}  // namespace

// Status texts from the worker, queued to the window's status line.
class JobRunner::QueuedStatus final : public StatusLine {
public:
    explicit QueuedStatus(JobRunner& runner) : runner_(runner) {}
    void SetStatus(const std::string& text) override {
        Forward([text](StatusLine& status) { status.SetStatus(text); });
    }
    void ShowConnected(const std::string& portName, int baudRate) override {
        Forward(
            [portName, baudRate](StatusLine& status) { status.ShowConnected(portName, baudRate); });
    }
    void ShowNotDetected() override {
        Forward([](StatusLine& status) { status.ShowNotDetected(); });
    }

private:
    void Forward(std::function<void(StatusLine&)> show) {
        // On the runner's thread the status is set directly. Otherwise the call is queued with
        // copies of its arguments.
        if (QThread::currentThread() == runner_.thread()) {
            show(runner_.windowStatus_);
            return;
        }
        StatusLine& status = runner_.windowStatus_;
        runner_.PostToWindow([show = std::move(show), &status] { show(status); });
    }
    JobRunner& runner_;
};

// Message boxes asked on the worker, shown on the window's thread; the worker waits for the
// answer (or for the job to be cancelled).
class JobRunner::QueuedMessages final : public MessageBoxes {
public:
    explicit QueuedMessages(JobRunner& runner) : runner_(runner) {}
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        MessageBoxes& boxes = runner_.windowMessages_;
        if (QThread::currentThread() == runner_.thread())
            return boxes.Show(text, caption, buttons, icon);
        // Once cancelled, no box is shown at all.
        if (runner_.IsCancelled())
            return CancelledAnswer(buttons);

        struct Asked : WindowCall {
            Answer answer = Answer::Cancel;
        };
        // Shared by both threads, so the state lives until whichever side finishes last.
        auto call = std::make_shared<Asked>();
        // The box owns copies of what it shows: a cancelled worker may leave before it closes.
        runner_.PostToWindow([call, &boxes, text, caption, buttons, icon] {
            {
                std::lock_guard lock(call->lock);
                if (call->abandoned)
                    return;
                call->started = true;
            }
            const Answer answer = boxes.Show(text, caption, buttons, icon);
            std::lock_guard lock(call->lock);
            call->answer = answer;
            call->finished = true;
            call->changed.notify_all();
        });
        std::unique_lock lock(call->lock);
        while (!call->finished) {
            // If cancelled while the box is open, the worker returns the cancelled answer. The box
            // stays up, and its answer is dropped.
            if (runner_.IsCancelled()) {
                call->abandoned = true;
                return CancelledAnswer(buttons);
            }
            call->changed.wait_for(lock, kCancelPoll);
        }
        return call->answer;
    }

private:
    JobRunner& runner_;
};

JobRunner::JobRunner(StatusLine& windowStatus, MessageBoxes& windowMessages, QObject* parent)
    : QObject(parent),
      windowStatus_(windowStatus),
      windowMessages_(windowMessages),
      workerStatus_(std::make_unique<QueuedStatus>(*this)),
      workerMessages_(std::make_unique<QueuedMessages>(*this)) {
    // Worker-side boxes get the window's caption.
    workerMessages_->SetCaption(windowMessages.Caption());
    // Started last, after every member that Loop uses has been set.
    worker_ = std::thread([this] { Loop(); });
}

JobRunner::~JobRunner() {
    // Drops any pending job and waits for a running one. Setting quit_ then ends Loop, and join
    // blocks until the worker returns.
    Stop();
    {
        std::lock_guard lock(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

StatusLine& JobRunner::WorkerStatus() {
    return *workerStatus_;
}

MessageBoxes& JobRunner::WorkerMessages() {
    return *workerMessages_;
}

bool JobRunner::IsWorkerThread() const {
    std::lock_guard lock(const_cast<std::mutex&>(lock_));
    return std::this_thread::get_id() == workerId_;
}

bool JobRunner::Run(const QString& name, std::function<int()> work, std::function<void(int)> done) {
    // A refused call returns false and never calls done.
    if (busy_ || stopped_ || !work || QThread::currentThread() != thread())
        return false;
    busy_ = true;
    current_ = name;
    done_ = std::move(done);
    cancel_ = false;
    // The serial marks this job, so Complete can tell its result from one that is stale.
    ++serial_;
    {
        std::lock_guard lock(lock_);
        pending_ = std::make_unique<Job>(Job{std::move(work), serial_});
    }
    wake_.notify_all();
    emit BusyChanged(true);
    return true;
}

void JobRunner::Loop() {
    std::unique_lock lock(lock_);
    workerId_ = std::this_thread::get_id();
    for (;;) {
        // Waits until there is a job or quit_ is set. quit_ is checked first, so destruction wins
        // over a pending job.
        wake_.wait(lock, [this] { return quit_ || pending_; });
        if (quit_)
            return;
        std::unique_ptr<Job> job = std::move(pending_);
        working_ = true;
        // Unlocked while the work runs, so Run and Stop can take lock_ in the meantime.
        lock.unlock();

        // A job that throws ends with this result.
        int result = kResultExchangeFailed;
        try {
            result = job->work();
        } catch (const std::exception& error) {
            // The core reports by result codes; what still throws (the port inventory) is
            // reported here rather than lost.
            if (!IsCancelled())
                workerMessages_->Tell(error.what(), MessageBoxes::Icon::Error);
        }
        const unsigned serial = job->serial;
        // The job and whatever its work captured are released on the worker.
        job.reset();

        lock.lock();
        working_ = false;
        // Wakes Stop, which waits for working_ to become false.
        wake_.notify_all();
        QMetaObject::invokeMethod(
            this, [this, serial, result] { Complete(serial, result); }, Qt::QueuedConnection);
    }
}

void JobRunner::Complete(unsigned serial, int result) {
    // After Stop clears busy_ and Run starts serial 6, a late completion of serial 5 is ignored
    // here.
    if (!busy_ || serial != serial_)
        return;  // stopped meanwhile
    busy_ = false;
    const QString name = current_;
    current_.clear();
    // Moved out before the call, so done may call Run for the next job. busy_ is then true again
    // and BusyChanged(false) is skipped.
    std::function<void(int)> done = std::move(done_);
    done_ = {};
    if (done)
        done(result);
    emit Finished(name, result);
    if (!busy_)
        emit BusyChanged(false);
}

bool JobRunner::OnWindowThread(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    if (IsCancelled())
        return false;
    auto call = std::make_shared<WindowCall>();
    PostToWindow([call, &fn] {
        {
            std::lock_guard lock(call->lock);
            if (call->abandoned)
                return;
            call->started = true;
        }
        // fn lives on the waiting worker's stack, which waits below until it has returned.
        fn();
        std::lock_guard lock(call->lock);
        call->finished = true;
        call->changed.notify_all();
    });
    std::unique_lock lock(call->lock);
    while (!call->finished) {
        // Once fn has started, the worker must wait for it to finish even if cancelled, because fn
        // lives on this stack. It returns false only before the call has started.
        if (!call->started && IsCancelled()) {
            call->abandoned = true;
            return false;
        }
        call->changed.wait_for(lock, kCancelPoll);
    }
    return true;
}

void JobRunner::PostToWindow(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void JobRunner::Cancel() {
    // Only sets the flag. The work and the waiting calls above check it.
    cancel_ = true;
}

// Marks the runner stopped for good, so Run refuses from then on. It drops the pending job and
// waits up to timeoutMs for the running one. If that job ends, busy is cleared without calling
// done; otherwise it returns false and busy_ stays set.
bool JobRunner::Stop(int timeoutMs) {
    cancel_ = true;
    stopped_ = true;
    bool ended = false;
    {
        std::unique_lock lock(lock_);
        pending_.reset();
        ended = wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return !working_; });
    }
    if (ended && busy_) {
        busy_ = false;
        current_.clear();
        done_ = {};
        emit BusyChanged(false);
    }
    return ended;
}

}  // namespace kestrune
