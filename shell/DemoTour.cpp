/*
 * Runs a scripted tour over the program's window. Next makes each step's tab active and runs its
 * action, which reports back through a done callback. After 300 ms it saves a PNG of the named
 * widget, or of the main window, and then moves to the next step. ok_ gathers every step's and
 * picture's result; after the last step done_ receives it and the tour deletes itself.
 * WhenJobsIdle holds a callback back until the JobRunner stops being busy.
 */
#include "shell/DemoTour.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "shell/JobRunner.h"

namespace kestrune {

// The path goes to stdout on success and the flush pushes it out at once, even when stdout is a
// pipe.
bool SaveWindowPicture(QWidget& widget, const QString& path, const QString& program) {
    const bool saved = widget.grab().save(path, "PNG");
    if (saved)
        std::printf("%s\n", path.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "%s: cannot write %s\n", program.toLocal8Bit().constData(),
                     path.toLocal8Bit().constData());
    std::fflush(stdout);
    return saved;
}

// The zero timer defers then() even when idle, so it never runs inside the caller. The shared_ptr
// lets the lambda disconnect its own connection: a BusyChanged(true) is ignored, and the first
// false disconnects and calls then() once. Destroying context drops the connection.
void WhenJobsIdle(JobRunner& jobs, QObject* context, std::function<void()> then) {
    if (!jobs.IsBusy()) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&jobs, &JobRunner::BusyChanged, context,
                                   [connection, then = std::move(then)](bool busy) {
                                       if (busy)
                                           return;
                                       QObject::disconnect(*connection);
                                       then();
                                   });
}

DemoTour::DemoTour(QWidget& window, std::function<void(int)> showTab, const QString& screenshot,
                   const QString& program, std::vector<TourStep> steps,
                   std::function<void(bool)> done, QObject* parent)
    : QObject(parent),
      window_(window),
      showTab_(std::move(showTab)),
      base_(screenshot),
      program_(program),
      steps_(std::move(steps)),
      done_(std::move(done)) {
    // Drops ".png" so each picture is base + suffix + ".png": "shot.png" with suffix "-radio"
    // becomes "shot-radio.png".
    if (base_.endsWith(QStringLiteral(".png")))
        base_.chop(4);
}

void DemoTour::Next(size_t i) {
    // An empty step list reports true at once; deleteLater means the tour must be heap-allocated
    // and unused after done_.
    if (i == steps_.size()) {
        done_(ok_);
        deleteLater();
        return;
    }
    const TourStep& step = steps_[i];
    showTab_(step.tab);
    auto shoot = [this, i](bool ok, QWidget* widget) {
        ok_ = ok_ && ok;
        if (!ok)
            std::fprintf(stderr, "%s: the demo step \"%s\" did not work\n",
                         program_.toLocal8Bit().constData(), steps_[i].suffix);
        // Let the window paint what the step left first.
        QTimer::singleShot(300, this, [this, i, widget = QPointer<QWidget>(widget)] {
            // The QPointer turns null if the step's widget is destroyed during the delay, and the
            // main window is saved instead.
            QWidget* target = widget ? widget.data() : &window_;
            // The picture is saved before && is checked, so an earlier failure never skips later
            // pictures.
            ok_ =
                SaveWindowPicture(
                    *target, base_ + QString::fromLatin1(steps_[i].suffix) + QStringLiteral(".png"),
                    program_) &&
                ok_;
            // Next is called from the timer, not nested inside the action, so the stack does not
            // grow with the number of steps.
            Next(i + 1);
        });
    };
    if (step.action)
        step.action(shoot);
    else
        shoot(true, nullptr);
}

}  // namespace kestrune
