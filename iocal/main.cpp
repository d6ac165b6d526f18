// KestruneIoCal, the calibration program of the wireless I/O client.
//
// The command line is a port name and up to six numbers (see ApplyCommandLine); --help and
// --version are answered before any window exists, and any other option is an error (exit
// status 2). For
// demonstrations the environment variable KESTRUNEIOCAL_SCREENSHOT may name a PNG file: once
// the first Connect has ended and the page has been read, the main window is saved there and
// its path printed, and the program leaves as by Exit (exit status 0 when connected).
// KESTRUNEIOCAL_DEMO_TOUR may name a folder instead: once connected, the program runs a short
// calibration tour of its three pages (DemoTour.h), setting the simulated device's calibrator
// through the file KESTRUNEIOCAL_DEMO_CALIBRATOR and typing the meter and thermometer readings
// given in KESTRUNEIOCAL_DEMO_READINGS, saves a screenshot of each page there, opens the
// calibration record, prints the path of its PDF certificate and leaves as by Exit (exit status
// 0 when every step worked).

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
#include "profile/QtProfile.h"
#include "shell/DemoTour.h"
#include "shell/JobRunner.h"
#include "shell/ProgramStart.h"

namespace {

constexpr const char* kUsage = R"(Usage: KestruneIoCal [PORT NUMBER...]
       KestruneIoCal --help | --version

KestruneIoCal, the Kestrune I/O calibration program: reaches a wireless I/O client through
the device's pass-through and calibrates its analog inputs, analog output and RTD inputs over
Modbus. Without arguments it uses the port and settings of its profile. On Linux a user must be
in the "dialout" group to open a serial port.

Arguments:
  PORT NUMBER...
               a port (COM3, ttyUSB0, /dev/ttyUSB0 or rfc2217://host:port) and up to six
               numbers: baud code (0 = 1200 ... 7 = 115200), data bits (0 = 7, 1 = 8), parity
               (0 none, 1 even, 2 odd), stop bits (0 one, 1 two), slave address and mode
               (0 ASCII, 1 RTU). They replace the stored settings in the profile; numbers
               left out keep theirs, so a port alone selects that port.

Options:
  --help       this text
  --version    the tools' version

Environment:
  KESTRUNEIOCAL_SCREENSHOT=FILE.png
               once the first Connect has ended and the page has been read, save the main
               window in FILE.png, print its path and leave (exit status 0 when connected)

The profile is ~/.config/Fernshade/KestruneIoCal.conf; without a port there, the program
searches the ports it finds, and File > Communication chooses one. Completed calibrations are
added to ~/.local/share/KestruneIoCal/calibrations.csv with their as-found and as-left
readings, passed or failed against the profile's tolerance ("TolerancePercent" of the span,
default 0.5, and "RtdTolerance" in degrees Celsius, default 0.5, in section "Settings"), and
"Calibration Record" saves their PDF certificate in ~/.local/share/KestruneIoCal/certificates/.
)";

}  // namespace

int main(int argc, char* argv[]) {
    if (const auto status = kestrune::AnswerEarlyRequest(argc, argv, "KestruneIoCal", kUsage))
        return *status;
    QApplication application(argc, argv);
    // QApplication has taken its own options out; the rest is the port and its numbers.
    if (const auto status = kestrune::RefuseArguments(argc, argv, "KestruneIoCal", true))
        return *status;
    kestrune::NameApplication(kestrune::QtProfile::kCalibrationApplication);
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
                "and KESTRUNEIOCAL_DEMO_READINGS=ao_min=...,ao_max=...,ao_left_min=...,"
                "ao_left_max=...,rtd1=...\n");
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
                                 const bool saved = kestrune::SaveWindowPicture(
                                     *app.MainFrame(), screenshot, "KestruneIoCal");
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
                    auto* tour = new kestrune::iocal::CDemoTour(app, tourFolder, tourCalibrator,
                                                                *tourReadings, &app);
                    tour->Start([&app, &screenshotStatus](bool ok) {
                        screenshotStatus = ok ? 0 : 1;
                        app.Exit();
                    });
                });
            });
    }
    app.InitInstance(commandLine);
    const int status = QApplication::exec();
    return status != 0 ? status : screenshotStatus;
}
