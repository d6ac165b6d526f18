// KestruneIoCal, the calibration program of the wireless I/O client.
//
// The command line is a port name and up to six numbers (see ApplyCommandLine). For
// demonstrations the environment variable KESTRUNEIOCAL_SCREENSHOT may name a PNG file: once
// the first Connect has ended and the page has been read, the main window is saved there and
// its path printed, and the program leaves as by Exit (exit status 0 when connected).

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <string>

#include "calibration/WioConnection.h"
#include "iocal/CKestruneIoCalApp.h"
#include "iocal/CMainFrame.h"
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
    kestrune::iocal::CKestruneIoCalApp app(profile);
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
    app.InitInstance(commandLine);
    const int status = QApplication::exec();
    return status != 0 ? status : screenshotStatus;
}
