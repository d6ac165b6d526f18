#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QTabWidget;

namespace kestrune {

class JobRunner;

// How a sheet of pages changes its tab. The page left is asked first, and stays on screen while
// it asks (about unwritten edits, say): when it will not let go, its tab stays the current one.
// The page chosen is entered once no job runs, as its first look at the device must not meet a
// sequence that is still changing the device.
class PageTabs : public QObject {
public:
    // leave(index): the page at index is left; false keeps it. enter(index): the page at index
    // is the one shown now.
    PageTabs(QTabWidget& tabs, std::function<bool(int index)> leave,
             std::function<void(int index)> enter, QObject* parent = nullptr);

    // Entering a page waits while a job of jobs runs (without a runner it never waits).
    void WaitFor(JobRunner& jobs);
    // From now on a change of the current tab leaves and enters pages; index is the page shown
    // now, which is not entered again (the sheet has set its pages up itself).
    void Start(int index);
    int Shown() const { return shown_; }

private:
    void OnCurrentChanged(int index);
    void EnterWhenIdle();

    QTabWidget& tabs_;
    std::function<bool(int)> leave_;
    std::function<void(int)> enter_;
    QPointer<JobRunner> jobs_;
    int shown_ = -1;
    bool started_ = false;
    bool switching_ = false;
    bool enterPending_ = false;
};

}  // namespace kestrune
