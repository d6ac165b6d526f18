// VARNEX, the Kestrune Wireless Utility.
//
// The program takes no command line of its own. For demonstrations and documentation the
// environment variable VARNEX_SCREENSHOT may name a PNG file: once the first connection
// search has ended, the main window is saved there and the path printed; then the help window
// opens and the main window closes, which ends the program (exit status 0 when the device was
// found, 1 when not). When VARNEX_SCREENSHOT_TABS is set as well, the demonstration tour of
// app/demo runs first: each of its steps acts on a tab and saves it beside the first picture,
// the file's name with the step's suffix (such as "-radio") before ".png".

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "app/CMainFrame.h"
#include "app/CVARNEXApp.h"
#include "app/HelpTopics.h"
#include "app/Resources.h"
#include "app/demo/DemoTour.h"
#include "profile/QtProfile.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(kestrune::QtProfile::kOrganization);
    QApplication::setApplicationName(kestrune::QtProfile::kUtilityApplication);
    kestrune::InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrune.xpm")));

    kestrune::CVARNEXApp app;
    int screenshotStatus = 0;
    const QString screenshot = qEnvironmentVariable("VARNEX_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(
            &app, &kestrune::CVARNEXApp::ConnectFinished, &app,
            [&app, &screenshotStatus, screenshot](bool connected) {
                // Let the window paint the final status first.
                QTimer::singleShot(300, &app, [&app, &screenshotStatus, screenshot, connected] {
                    const bool saved = kestrune::SaveWindowPicture(app, nullptr, screenshot);
                    // As a user would leave: help open, then Exit.
                    auto finish = [&app, &screenshotStatus, connected](bool allSaved) {
                        screenshotStatus = allSaved && connected ? 0 : 1;
                        app.ShowHelp(kestrune::kHelpContentsTopic);
                        app.GetMainFrame()->close();
                    };
                    if (saved && connected && qEnvironmentVariableIsSet("VARNEX_SCREENSHOT_TABS"))
                        (new kestrune::DemoTour(app, screenshot, kestrune::DemoTourSteps(), finish))
                            ->Start();
                    else
                        finish(saved);
                });
            });
    }
    if (!app.InitInstance())
        return 1;
    const int status = QApplication::exec();
    return status != 0 ? status : screenshotStatus;
}
