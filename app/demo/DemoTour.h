#pragma once

// The demonstration tour of VARNEX: after the first connection search has found the device, it
// walks through a list of steps, each of which may act on a tab (read the device, run a search,
// open a dialog), and saves a picture of the window after each step.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace kestrune {

class CVARNEXApp;

// What a step hands back when its action has ended: whether it worked, and the widget to save
// (nullptr: the main window).
using TourStepDone = std::function<void(bool ok, QWidget* shoot)>;

struct TourStep {
    int tab;             // the tab made active before the action
    const char* suffix;  // added to the screenshot's name before ".png"
    // Runs on the window's thread and calls done exactly once, when the tab shows what the
    // picture is for. Empty: the tab is saved as it is.
    std::function<void(CVARNEXApp& app, TourStepDone done)> action;
};

// The steps of the tour, in order (DemoTourSteps.cpp).
std::vector<TourStep> DemoTourSteps();

// Calls then() once the job runner is idle again after a job that has just been started (or at
// once when no job runs).
void WhenJobsIdle(CVARNEXApp& app, QObject* context, std::function<void()> then);

// Runs the steps one after the other and calls done(all pictures saved and every step worked)
// at the end. Deletes itself when done.
class DemoTour : public QObject {
public:
    DemoTour(CVARNEXApp& app, const QString& screenshot, std::vector<TourStep> steps,
             std::function<void(bool)> done);
    void Start() { Next(0); }

private:
    void Next(size_t i);

    CVARNEXApp& app_;
    QString base_;
    std::vector<TourStep> steps_;
    std::function<void(bool)> done_;
    bool ok_ = true;
};

// Saves the widget (the main window when null) into path as PNG and prints the path.
bool SaveWindowPicture(CVARNEXApp& app, QWidget* widget, const QString& path);

}  // namespace kestrune
