/*
 * Drives the demo tour. Each step makes its tab active, runs its action, waits for the window to
 * repaint and saves a picture, and then the next step starts from a timer. WhenJobsIdle lets
 * actions wait for the jobs they start, and ok_ collects whether every step and picture worked for
 * done_.
 */
#include "app/demo/DemoTour.h"

#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "app/CMainFrame.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/JobRunner.h"

namespace kestrune {

bool SaveWindowPicture(CVARNEXApp& app, QWidget* widget, const QString& path) {
    QWidget* target = widget ? widget : app.GetMainFrame();
    const bool saved = target->grab().save(path, "PNG");
    if (saved)
        std::printf("%s\n", path.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "VARNEX: cannot write %s\n", path.toLocal8Bit().constData());
    // Flushed at once so that a process reading the output sees each path as soon as its picture
    // is written.
    std::fflush(stdout);
    return saved;
}

void WhenJobsIdle(CVARNEXApp& app, QObject* context, std::function<void()> then) {
    if (!app.Jobs().IsBusy()) {
        // Deferred even when idle, so then never runs inside the caller.
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    // Shared so the lambda can disconnect its own connection. The first BusyChanged(false) runs
    // then once. If context is destroyed first, Qt drops the connection and then never runs.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&app.Jobs(), &JobRunner::BusyChanged, context,
                                   [connection, then = std::move(then)](bool busy) {
                                       if (busy)
                                           return;
                                       QObject::disconnect(*connection);
                                       then();
                                   });
}

DemoTour::DemoTour(CVARNEXApp& app, const QString& screenshot, std::vector<TourStep> steps,
                   std::function<void(bool)> done)
    : QObject(&app),
      app_(app),
      base_(screenshot),
      steps_(std::move(steps)),
      done_(std::move(done)) {
    // For example, "shot.png" becomes "shot", and the step suffix "-radio" later gives
    // "shot-radio.png".
    if (base_.endsWith(QStringLiteral(".png")))
        base_.chop(4);
}

void DemoTour::Next(size_t i) {
    if (i == steps_.size()) {
        done_(ok_);
        deleteLater();
        return;
    }
    const TourStep& step = steps_[i];
    app_.GetMainSheet()->SetActivePage(step.tab);
    auto shoot = [this, i](bool ok, QWidget* widget) {
        ok_ = ok_ && ok;
        if (!ok)
            std::fprintf(stderr, "VARNEX: the demo step \"%s\" did not work\n", steps_[i].suffix);
        // Let the window paint what the step left first.
        QTimer::singleShot(300, this, [this, i, widget] {
            // SaveWindowPicture is evaluated before ok_, so the picture is saved even after a
            // failed step.
            ok_ = SaveWindowPicture(
                      app_, widget,
                      base_ + QString::fromLatin1(steps_[i].suffix) + QStringLiteral(".png")) &&
                  ok_;
            Next(i + 1);
        });
    };
    if (step.action)
        step.action(app_, shoot);
    else
        shoot(true, nullptr);
}

}  // namespace kestrune
