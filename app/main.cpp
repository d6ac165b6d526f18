// VARNEX, the Kestrune Wireless Utility.
//
// The program takes no command line of its own beyond --help and --version (both answered
// before any window exists) and Qt's own options; anything else is an error (exit status 2).
// For demonstrations and documentation the environment variable VARNEX_SCREENSHOT may name a PNG
// file: once the first connection search has ended, the main window is saved there and the path
// printed; then the help window opens and the main window closes, which ends the program (exit
// status 0 when the device was found, 1 when not). When VARNEX_SCREENSHOT_TABS is set as well, the
// demonstration tour (app/demo) runs first: each of its steps acts on a tab and saves it beside
// the first picture, the file's name with the step's suffix (such as "-radio") before ".png"; a
// step that did not work is named on the standard error and makes the exit status 1.
// In that mode no message box waits for an answer: each is answered as closing it would and
// recorded on the standard error.

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/CMainFrame.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/HelpTopics.h"
#include "app/Resources.h"
#include "app/demo/DemoTourSteps.h"
#include "profile/QtProfile.h"
#include "shell/DemoTour.h"
#include "shell/ProgramStart.h"

namespace {

constexpr const char* kUsage = R"(Usage: VARNEX [--help] [--version]

VARNEX, the Kestrune Wireless Utility: finds a Kestrune wireless device on the PC's serial
ports at any baud rate and sets it up (radio and system configuration, network view,
maintenance console and override, firmware loading, link test, users). It takes no command
line of its own; Qt's options (-platform, -style, ...) are accepted. On Linux a user must be in
the "dialout" group to open a serial port.

Options:
  --help       this text
  --version    the tools' version

Environment:
  VARNEX_SCREENSHOT=FILE.png
               once the first connection search has ended, save the main window in FILE.png,
               print its path, open the help window and leave (exit status 0 when the
               device was found and every step of a tour worked, 1 when not)
  VARNEX_SCREENSHOT_TABS=1
               with VARNEX_SCREENSHOT: run the demonstration tour first, saving a picture
               after each step beside FILE.png (FILE-radio.png, ...); the tour's loader
               steps take their files from VARNEX_DEMO_FLASH_FILE and VARNEX_DEMO_PIC_FILE,
               and its administrator step logs in with VARNEX_DEMO_ADMIN_PASSWORD
  KESTRUNE_DEFAULT_RADIO_KEY
               the default encryption key of a new radio image (14 hexadecimal digits; it
               wins over the profile value "DefaultRadioKey")
  KESTRUNE_PASSWORD_TABLE_DIR, KESTRUNE_PASSWORD_SCRAMBLE, KESTRUNE_INITIAL_ADMIN_PASSWORD
               the password table's folder and settings (a development build only; a release
               build ignores them)

The profile is ~/.config/Fernshade/Kestrune Wireless Utility.conf.
)";

}  // namespace

int main(int argc, char* argv[]) {
    if (const auto status = kestrune::AnswerEarlyRequest(argc, argv, "VARNEX", kUsage))
        return *status;
    QApplication application(argc, argv);
    // QApplication has taken its own options out; nothing else is the program's.
    if (const auto status = kestrune::RefuseArguments(argc, argv, "VARNEX", false))
        return *status;
    kestrune::NameApplication(kestrune::QtProfile::kUtilityApplication);
    kestrune::InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrune.xpm")));

    kestrune::CVARNEXApp app;
    int screenshotStatus = 0;
    const QString screenshot = qEnvironmentVariable("VARNEX_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // Nobody is there to answer a box: it must not hold the demonstration up.
        app.AnswerBoxesUnattended(
            [](const std::string& line) { std::fprintf(stderr, "VARNEX: %s\n", line.c_str()); });
        QObject::connect(
            &app, &kestrune::CVARNEXApp::ConnectFinished, &app,
            [&app, &screenshotStatus, screenshot](bool connected) {
                // Let the window paint the final status first.
                QTimer::singleShot(300, &app, [&app, &screenshotStatus, screenshot, connected] {
                    const bool saved =
                        kestrune::SaveWindowPicture(*app.GetMainFrame(), screenshot, "VARNEX");
                    // As a user would leave: help open, then Exit.
                    auto finish = [&app, &screenshotStatus, connected](bool allSaved) {
                        screenshotStatus = allSaved && connected ? 0 : 1;
                        app.ShowHelp(kestrune::kHelpContentsTopic);
                        app.GetMainFrame()->close();
                    };
                    if (saved && connected && qEnvironmentVariableIsSet("VARNEX_SCREENSHOT_TABS"))
                        (new kestrune::DemoTour(
                             *app.GetMainFrame(),
                             [&app](int tab) { app.GetMainSheet()->SetActivePage(tab); },
                             screenshot, "VARNEX", kestrune::DemoTourSteps(app), finish, &app))
                            ->Start();
                    else
                        finish(saved);
                });
            });
    }
    // Closing waits for the device work to put the device back; should that work not end even
    // after it was stopped hard, nothing may be destroyed while it can still reach it: the
    // process ends here instead.
    QObject::connect(&app, &kestrune::CVARNEXApp::CloseTimedOut, [] {
        std::fputs("VARNEX: the device work did not end; leaving without waiting for it\n", stderr);
        std::fflush(nullptr);
        std::_Exit(3);
    });
    if (!app.InitInstance())
        return 1;
    const int status = QApplication::exec();
    return status != 0 ? status : screenshotStatus;
}
