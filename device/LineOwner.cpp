#include "device/LineOwner.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace kestrune {

namespace {

// How often a worker waiting for the controlling thread looks at the stop state.
constexpr auto kWaitPoll = std::chrono::milliseconds(20);

// Set on the controlling thread while it runs a window call of the running job.
thread_local int tJobWindowCalls = 0;

// The answer a question gets once its job is cancelled: the choice that goes on least.
MessageBoxes::Answer CancelledAnswer(MessageBoxes::Buttons buttons) {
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

// A call from the worker into the controlling thread and the worker waiting for it.
struct ControlCall {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool finished = false;
    bool abandoned = false;

    // On the controlling thread: false when the worker has gone.
    bool Begin() {
        std::lock_guard guard(lock);
        if (abandoned)
            return false;
        started = true;
        return true;
    }
    void End() {
        std::lock_guard guard(lock);
        finished = true;
        changed.notify_all();
    }
};

}  // namespace

// Status texts from the worker, queued to the controlling thread's status line.
class LineOwner::QueuedStatus final : public StatusLine {
public:
    explicit QueuedStatus(LineOwner& owner) : owner_(owner) {}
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
        StatusLine& status = owner_.controlStatus_;
        if (owner_.control_.IsCurrent()) {
            show(status);
            return;
        }
        owner_.PostToControl([show = std::move(show), &status] { show(status); });
    }
    LineOwner& owner_;
};

// Message boxes asked on the worker, shown on the controlling thread; the worker waits for the
// answer, or for the controlling thread to be held in Stop.
class LineOwner::QueuedMessages final : public MessageBoxes {
public:
    explicit QueuedMessages(LineOwner& owner) : owner_(owner) {}
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        MessageBoxes& boxes = owner_.controlMessages_;
        if (owner_.control_.IsCurrent())
            return boxes.Show(text, caption, buttons, icon);
        if (owner_.IsCancelled()) {
            // What a cancelled job would have said (what it could not put back, above all) is
            // kept for whoever cancelled it to show once the job has ended.
            if (buttons == Buttons::Ok)
                owner_.NoteUnsaid(text);
            return CancelledAnswer(buttons);
        }

        struct Asked : ControlCall {
            Answer answer = Answer::Cancel;
        };
        auto call = std::make_shared<Asked>();
        // The box owns copies of what it shows: the worker may leave before it closes.
        owner_.PostToControl([call, &boxes, text, caption, buttons, icon] {
            if (!call->Begin())
                return;
            const Answer answer = boxes.Show(text, caption, buttons, icon);
            std::lock_guard guard(call->lock);
            call->answer = answer;
            call->finished = true;
            call->changed.notify_all();
        });
        std::unique_lock guard(call->lock);
        while (!call->finished) {
            if (owner_.IsCancelled() || owner_.controlHeld_.load()) {
                call->abandoned = true;
                if (buttons == Buttons::Ok && !call->started)
                    owner_.NoteUnsaid(text);
                return CancelledAnswer(buttons);
            }
            call->changed.wait_for(guard, kWaitPoll);
        }
        return call->answer;
    }

private:
    LineOwner& owner_;
};

LineOwner::LineOwner(ControlThread& control, StatusLine& controlStatus,
                     MessageBoxes& controlMessages)
    : control_(control),
      controlStatus_(controlStatus),
      controlMessages_(controlMessages),
      workerStatus_(std::make_unique<QueuedStatus>(*this)),
      workerMessages_(std::make_unique<QueuedMessages>(*this)) {
    workerMessages_->SetCaption(controlMessages.Caption());
    worker_ = std::thread([this] { Loop(); });
}

LineOwner::~LineOwner() {
    Stop();
    {
        std::lock_guard guard(lock_);
        quit_ = true;
        backgroundStop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    DetachLine();
}

void LineOwner::AttachLine(MSP_Protocol& line) {
    line_ = &line;
    line.SetCancelFlag(&cancel_);
    line.SetHardCancelFlag(&hardCancel_);
    line.SetLineGuard([this](const char* operation) {
        if (!MayUseLine())
            NoteViolation(operation);
    });
}

void LineOwner::DetachLine() {
    if (!line_)
        return;
    line_->SetLineGuard({});
    line_->SetCancelFlag(nullptr);
    line_->SetHardCancelFlag(nullptr);
    line_ = nullptr;
}

StatusLine& LineOwner::WorkerStatus() {
    return *workerStatus_;
}

MessageBoxes& LineOwner::WorkerMessages() {
    return *workerMessages_;
}

bool LineOwner::IsWorkerThread() const {
    std::lock_guard guard(lock_);
    return std::this_thread::get_id() == workerId_;
}

bool LineOwner::MayUseLine() const {
    if (tJobWindowCalls > 0 && control_.IsCurrent())
        return true;
    std::lock_guard guard(lock_);
    if (std::this_thread::get_id() == workerId_)
        return true;
    // Once stopped, nothing else can reach the line: the controlling thread closes it.
    return quit_ || (stopped_ && !jobRunning_ && !backgroundRunning_);
}

void LineOwner::NoteViolation(const char* operation) {
    ++violations_;
    std::lock_guard guard(noteLock_);
    for (const std::string& seen : violating_)
        if (seen == operation)
            return;
    violating_.emplace_back(operation);
    std::fprintf(stderr, "kestrune: the device line was used outside a device job (%s)\n",
                 operation);
}

std::vector<std::string> LineOwner::ViolatingOperations() const {
    std::lock_guard guard(noteLock_);
    return violating_;
}

void LineOwner::NoteUnsaid(const std::string& text) {
    if (!line_ || !line_->Restoring())
        return;
    std::lock_guard guard(noteLock_);
    unsaid_.push_back(text);
}

std::vector<std::string> LineOwner::TakeUnsaid() {
    std::lock_guard guard(noteLock_);
    std::vector<std::string> texts;
    texts.swap(unsaid_);
    return texts;
}

bool LineOwner::Run(Job job) {
    if (busy_ || stopped_ || !job.work || !control_.IsCurrent())
        return false;
    busy_ = true;
    current_ = std::move(job.name);
    stopQuestion_ = std::move(job.stopQuestion);
    runsToEnd_ = job.runsToEnd;
    done_ = std::move(job.done);
    cancel_ = false;
    hardCancel_ = false;
    keepGoing_ = true;
    ++serial_;
    {
        std::lock_guard guard(lock_);
        pending_ = std::make_unique<Pending>(Pending{std::move(job.work), serial_});
        // The background steps aside; the job starts once it has.
        backgroundStop_ = true;
    }
    wake_.notify_all();
    if (observer_)
        observer_->OnBusyChanged(true);
    return true;
}

void LineOwner::SetBackground(std::string name, Background work) {
    if (stopped_ || !work)
        return;
    {
        std::lock_guard guard(lock_);
        background_ =
            std::make_shared<BackgroundSlot>(BackgroundSlot{std::move(name), std::move(work)});
        backgroundStop_ = true;  // one that runs ends; the new one starts after it
    }
    wake_.notify_all();
}

void LineOwner::ClearBackground() {
    std::lock_guard guard(lock_);
    StopBackgroundLocked();
}

void LineOwner::StopBackgroundLocked() {
    background_.reset();
    backgroundStop_ = true;
}

bool LineOwner::HasBackground() const {
    std::lock_guard guard(lock_);
    return background_ != nullptr;
}

void LineOwner::Cancel() {
    keepGoing_ = false;
    cancel_ = true;
}

void LineOwner::CancelUnlessRunsToEnd() {
    if (!busy_ || !runsToEnd_)
        Cancel();
}

void LineOwner::HardCancel() {
    Cancel();
    hardCancel_ = true;
}

void LineOwner::Loop() {
    std::unique_lock guard(lock_);
    workerId_ = std::this_thread::get_id();
    for (;;) {
        wake_.wait(guard, [this] { return quit_ || pending_ || background_; });
        if (quit_)
            return;
        if (pending_) {
            std::unique_ptr<Pending> job = std::move(pending_);
            jobRunning_ = true;
            guard.unlock();

            int result = kResultExchangeFailed;
            try {
                result = job->work();
            } catch (const std::exception& error) {
                // The core reports by result codes; what still throws (the port inventory) is
                // reported here rather than lost.
                workerMessages_->Tell(error.what(), MessageBoxes::Icon::Error);
            }
            const unsigned serial = job->serial;
            job.reset();

            guard.lock();
            jobRunning_ = false;
            wake_.notify_all();
            PostToControl([this, serial, result] { Complete(serial, result); });
            continue;
        }
        std::shared_ptr<BackgroundSlot> slot = background_;
        backgroundStop_ = false;
        backgroundRunning_ = true;
        guard.unlock();
        slot->work(backgroundStop_);
        guard.lock();
        backgroundRunning_ = false;
        // One that returned by itself (its line failed) does not come back.
        if (background_ == slot && !backgroundStop_)
            background_.reset();
        wake_.notify_all();
    }
}

void LineOwner::Complete(unsigned serial, int result) {
    if (!busy_ || serial != serial_)
        return;  // stopped meanwhile
    busy_ = false;
    const std::string name = current_;
    current_.clear();
    stopQuestion_.clear();
    runsToEnd_ = false;
    std::function<void(int)> done = std::move(done_);
    done_ = {};
    if (done)
        done(result);
    if (observer_)
        observer_->OnFinished(name, result);
    if (!busy_ && observer_)
        observer_->OnBusyChanged(false);
}

bool LineOwner::OnControlThread(const std::function<void()>& fn) {
    if (control_.IsCurrent()) {
        fn();
        return true;
    }
    auto call = std::make_shared<ControlCall>();
    PostToControl([call, &fn] {
        if (!call->Begin())
            return;
        // fn lives on the waiting worker's stack, which waits below until it has returned.
        ++tJobWindowCalls;
        fn();
        --tJobWindowCalls;
        call->End();
    });
    std::unique_lock guard(call->lock);
    while (!call->finished) {
        if (!call->started && controlHeld_.load()) {
            call->abandoned = true;
            return false;
        }
        call->changed.wait_for(guard, kWaitPoll);
    }
    return true;
}

void LineOwner::PostToControl(std::function<void()> fn) {
    control_.Post(std::move(fn));
}

bool LineOwner::Stop(int timeoutMs) {
    Cancel();
    stopped_ = true;
    controlHeld_ = true;
    bool ended = false;
    {
        std::unique_lock guard(lock_);
        pending_.reset();
        StopBackgroundLocked();
        ended = wake_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [this] { return !jobRunning_ && !backgroundRunning_; });
    }
    controlHeld_ = false;
    if (ended && busy_) {
        busy_ = false;
        current_.clear();
        stopQuestion_.clear();
        done_ = {};
        if (observer_)
            observer_->OnBusyChanged(false);
    }
    return ended;
}

}  // namespace kestrune
