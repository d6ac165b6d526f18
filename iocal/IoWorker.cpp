/*
 * Runs one blocking job at a time on a separate thread and hands its result back on the window
 * thread. Run starts a thread for work, and that thread queues Finish back onto this object's
 * thread. Finish joins the thread, clears busy, calls done and signals the change. QueuedStatus
 * and QueuedBoxes let the job update the status line and ask questions by relaying each call onto
 * the window thread.
 */
#include "iocal/IoWorker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kestrune::iocal {

IoWorker::IoWorker(StatusLine& windowStatus, MessageBoxes& windowBoxes, QObject* parent)
    : QObject(parent), windowStatus_(windowStatus), windowBoxes_(windowBoxes) {
    boxes_.SetCaption(windowBoxes.Caption());
}

IoWorker::~IoWorker() {
    // Waiting for idle first lets the last job's queued Finish run before the thread is joined.
    WaitIdle();
    if (thread_.joinable())
        thread_.join();
}

bool IoWorker::Run(std::function<int()> work, std::function<void(int)> done) {
    // A second job is refused while one is running, not queued.
    if (busy_)
        return false;
    if (thread_.joinable())
        thread_.join();  // the last job's thread has ended: its result is already queued
    busy_ = true;
    done_ = std::move(done);
    emit BusyChanged(true);
    thread_ = std::thread([this, work = std::move(work)] {
        const int result = work();
        QMetaObject::invokeMethod(
            this, [this, result] { Finish(result); }, Qt::QueuedConnection);
    });
    return true;
}

void IoWorker::Finish(int result) {
    if (thread_.joinable())
        thread_.join();
    busy_ = false;
    // done is moved out and cleared before it runs, so a done that starts a new Run can store its
    // own callback safely. BusyChanged then reports the busy state that results.
    auto done = std::move(done_);
    done_ = {};
    if (done)
        done(result);
    emit BusyChanged(busy_);
}

void IoWorker::WaitIdle() {
    while (busy_) {
        // Events keep being processed so the queued Finish can run and clear busy_; without that
        // the loop would never end.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

void IoWorker::OnWindowThread(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(
            this, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void IoWorker::QueuedStatus::SetStatus(const std::string& text) {
    // Status text from the worker is queued, without waiting, and the text is copied into the
    // call.
    if (QThread::currentThread() == owner_.thread())
        owner_.windowStatus_.SetStatus(text);
    else
        QMetaObject::invokeMethod(
            &owner_, [o = &owner_, text] { o->windowStatus_.SetStatus(text); },
            Qt::QueuedConnection);
}

MessageBoxes::Answer IoWorker::QueuedBoxes::Show(const std::string& text,
                                                 const std::string& caption, Buttons buttons,
                                                 Icon icon) {
    // Cancel is the answer unless the window's message box returns another one; the worker waits
    // until the user answers.
    Answer answer = Answer::Cancel;
    owner_.OnWindowThread([&] { answer = owner_.windowBoxes_.Show(text, caption, buttons, icon); });
    return answer;
}

}  // namespace kestrune::iocal
