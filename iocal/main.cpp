// KestruneIoCal, the calibration program of the wireless I/O client.
//
// The command line is a port name and up to six numbers (see ApplyCommandLine). For
// demonstrations the environment variable KESTRUNEIOCAL_SCREENSHOT may name a PNG file: once
// the first Connect has ended and the page has been read, the main window is saved there and
// its path printed, and the program leaves as by Exit (exit status 0 when connected).
// KESTRUNEIOCAL_DEMO_TOUR may name a folder instead: once connected, the program runs a short
// calibration tour of its three pages (DemoTour.h), setting the simulated device's calibrator
// through the file KESTRUNEIOCAL_DEMO_CALIBRATOR and typing the meter and thermometer readings
// given in KESTRUNEIOCAL_DEMO_READINGS, saves a screenshot of each page there and leaves as by
// Exit (exit status 0 when every step worked).

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "calibration/WioConnection.h"
#include "iocal/CKestruneIoCalApp.h"
#include "iocal/CMainFrame.h"
#include "iocal/DemoTour.h"
#include "iocal/IoWorker.h"
#include "profile/QtProfile.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(kestrune::QtProfile::kOrganization);
    QApplication::setApplicationName(kestrune::QtProfile::kCalibrationApplication);
    QApplication::setQuitOnLastWindowClosed(false);

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    kestrune::QtProfile profile(kestrune::QtProfile::kOrganization,
                                kestrune::QtProfile::kCalibrationApplication);
    const QString tourFolder = qEnvironmentVariable("KESTRUNEIOCAL_DEMO_TOUR");
    const QString tourCalibrator = qEnvironmentVariable("KESTRUNEIOCAL_DEMO_CALIBRATOR");
    std::optional<kestrune::iocal::SDemoReadings> tourReadings;
    if (!tourFolder.isEmpty()) {
        tourReadings = kestrune::iocal::SDemoReadings::Parse(
            qEnvironmentVariable("KESTRUNEIOCAL_DEMO_READINGS").toStdString());
        if (!tourReadings || tourCalibrator.isEmpty()) {
            std::fprintf(
                stderr,
                "KestruneIoCal: the demonstration tour needs KESTRUNEIOCAL_DEMO_CALIBRATOR "
                "and KESTRUNEIOCAL_DEMO_READINGS=ao_min=...,ao_max=...,rtd1=...\n");
            return 2;
        }
    }
    kestrune::iocal::PrintedMessageBoxes tourBoxes;
    kestrune::iocal::CKestruneIoCalApp app(profile, tourReadings ? &tourBoxes : nullptr);
    QObject::connect(&app, &kestrune::iocal::CKestruneIoCalApp::Quit, &application,
                     &QApplication::quit, Qt::QueuedConnection);

    int screenshotStatus = 0;
    const QString screenshot = qEnvironmentVariable("KESTRUNEIOCAL_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(&app, &kestrune::iocal::CKestruneIoCalApp::ConnectFinished, &app,
                         [&app, &screenshotStatus, screenshot](int code) {
                             screenshotStatus = code == 0 ? 0 : 1;
                             // Let the page's first reading end and the window paint.
                             QTimer::singleShot(1500, &app, [&app, &screenshotStatus, screenshot] {
                                 app.Worker().WaitIdle();
                                 const bool saved = app.MainFrame()->grab().save(screenshot, "PNG");
                                 if (saved)
                                     std::printf("%s\n", screenshot.toLocal8Bit().constData());
                                 else
                                     std::fprintf(stderr, "KestruneIoCal: cannot write %s\n",
                                                  screenshot.toLocal8Bit().constData());
                                 std::fflush(stdout);
                                 if (!saved)
                                     screenshotStatus = 1;
                                 app.Exit();
                             });
                         });
    }
    if (tourReadings) {
        QObject::connect(
            &app, &kestrune::iocal::CKestruneIoCalApp::ConnectFinished, &app,
            [&app, &screenshotStatus, &tourFolder, &tourCalibrator, &tourReadings](int code) {
                static bool started = false;  // a later Connect runs no tour
                if (started)
                    return;
                started = true;
                screenshotStatus = 1;
                if (code != 0) {
                    std::fprintf(stderr, "KestruneIoCal demo: not connected\n");
                    QTimer::singleShot(0, &app, [&app] { app.Exit(); });
                    return;
                }
                QTimer::singleShot(500, &app, [&] {
                    kestrune::iocal::CDemoTour tour(app, tourFolder, tourCalibrator, *tourReadings);
                    screenshotStatus = tour.Run() ? 0 : 1;
                    app.Exit();
                });
            });
    }
    app.InitInstance(commandLine);
    const int status = QApplication::exec();
    return status != 0 ? status : screenshotStatus;
}
