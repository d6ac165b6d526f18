#pragma once

// The demonstration tour of a program: once the program has connected, it walks through a list
// of steps, each of which may act on a tab (read the device, run a search, open a dialog), and
// saves a picture of the window after each step.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace kestrune {

class JobRunner;

// What a step hands back when its action has ended: whether it worked, and the widget to save
// (nullptr: the main window).
using TourStepDone = std::function<void(bool ok, QWidget* shoot)>;

struct TourStep {
    int tab;             // the tab made active before the action
    const char* suffix;  // added to the screenshot's name before ".png"
    // Runs on the window's thread and calls done exactly once, when the tab shows what the
    // picture is for. Empty: the tab is saved as it is.
    std::function<void(TourStepDone done)> action;
};

// Calls then() once the job runner is idle again after a job that has just been started (or at
// once when no job runs).
void WhenJobsIdle(JobRunner& jobs, QObject* context, std::function<void()> then);

// Saves the widget into path as PNG and prints the path; on failure says so on stderr, in the
// program's name.
bool SaveWindowPicture(QWidget& widget, const QString& path, const QString& program);

// Runs the steps one after the other and calls done(all pictures saved and every step worked)
// at the end. Deletes itself when done.
class DemoTour : public QObject {
public:
    // window: saved after a step that names no widget; showTab: makes a tab the active one;
    // screenshot: the pictures' name, each step's suffix put before ".png"; program: the name
    // in messages.
    DemoTour(QWidget& window, std::function<void(int tab)> showTab, const QString& screenshot,
             const QString& program, std::vector<TourStep> steps, std::function<void(bool)> done,
             QObject* parent = nullptr);
    void Start() { Next(0); }

private:
    void Next(size_t i);

    QWidget& window_;
    std::function<void(int)> showTab_;
    QString base_;
    QString program_;
    std::vector<TourStep> steps_;
    std::function<void(bool)> done_;
    bool ok_ = true;
};

}  // namespace kestrune
