#include "shell/PageTabs.h"

#include <QTabWidget>

#include "shell/JobRunner.h"

namespace kestrune {

PageTabs::PageTabs(QTabWidget& tabs, std::function<bool(int)> leave, std::function<void(int)> enter,
                   QObject* parent)
    : QObject(parent), tabs_(tabs), leave_(std::move(leave)), enter_(std::move(enter)) {}

void PageTabs::WaitFor(JobRunner& jobs) {
    jobs_ = &jobs;
    connect(&jobs, &JobRunner::BusyChanged, this, [this](bool busy) {
        if (!busy)
            EnterWhenIdle();
    });
}

void PageTabs::Start(int index) {
    shown_ = index;
    if (started_)
        return;
    started_ = true;
    connect(&tabs_, &QTabWidget::currentChanged, this, &PageTabs::OnCurrentChanged);
}

void PageTabs::OnCurrentChanged(int index) {
    if (switching_)
        return;
    if (shown_ >= 0 && shown_ < tabs_.count() && index != shown_) {
        // The page being left may ask about unwritten edits: it stays on screen while it asks,
        // and the new one is shown only once it has let go.
        switching_ = true;
        tabs_.setCurrentIndex(shown_);
        switching_ = false;
        if (!leave_(shown_))
            return;
        switching_ = true;
        tabs_.setCurrentIndex(index);
        switching_ = false;
    }
    shown_ = index;
    enterPending_ = true;
    EnterWhenIdle();
}

void PageTabs::EnterWhenIdle() {
    if (!enterPending_ || (jobs_ && jobs_->IsBusy()))
        return;
    enterPending_ = false;
    const int index = tabs_.currentIndex();
    if (index >= 0)
        enter_(index);
}

}  // namespace kestrune
