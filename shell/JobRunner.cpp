#include "shell/JobRunner.h"

#include <QCoreApplication>
#include <QThread>

namespace kestrune {

// The runner's own thread as the line owner's controlling thread: tasks are queued to the runner
// object, so that those still queued when it goes are dropped with it.
class JobRunner::WindowThread final : public ControlThread {
public:
    explicit WindowThread(QObject& runner) : runner_(runner) {}
    void Post(std::function<void()> task) override {
        QMetaObject::invokeMethod(&runner_, std::move(task), Qt::QueuedConnection);
    }
    bool IsCurrent() const override { return QThread::currentThread() == runner_.thread(); }

private:
    QObject& runner_;
};

JobRunner::JobRunner(StatusLine& windowStatus, MessageBoxes& windowMessages, QObject* parent)
    : QObject(parent),
      windowMessages_(windowMessages),
      window_(std::make_unique<WindowThread>(*this)),
      owner_(std::make_unique<LineOwner>(*window_, windowStatus, windowMessages)) {
    owner_->SetObserver(this);
}

JobRunner::~JobRunner() {
    owner_->SetObserver(nullptr);
    owner_.reset();
}

bool JobRunner::Run(const QString& name, std::function<int()> work, std::function<void(int)> done,
                    const JobOptions& options) {
    return owner_->Run(LineOwner::Job{name.toStdString(), std::move(work), std::move(done),
                                      options.stopQuestion.toStdString(), options.runsToEnd});
}

void JobRunner::WaitIdle() {
    while (owner_->IsBusy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

void JobRunner::OnFinished(const std::string& name, int result) {
    // What a cancelled job could not put back is said once it has ended.
    if (!holdUnsaid_)
        for (const std::string& text : owner_->TakeUnsaid())
            windowMessages_.Tell(text);
    emit Finished(QString::fromStdString(name), result);
}

QStringList JobRunner::TakeUnsaid() {
    QStringList texts;
    for (const std::string& text : owner_->TakeUnsaid())
        texts << QString::fromStdString(text);
    return texts;
}

}  // namespace kestrune
