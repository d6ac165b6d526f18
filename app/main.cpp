// VARNEX, the Kestrune Wireless Utility.
//
// The program takes no command line of its own. For demonstrations and documentation the
// environment variable VARNEX_SCREENSHOT may name a PNG file: once the first connection
// search has ended, the main window is saved there, the path printed, and the program ends
// (exit status 0 when the device was found, 1 when not).

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "app/CMainFrame.h"
#include "app/CVARNEXApp.h"
#include "app/Resources.h"
#include "profile/QtProfile.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(kestrune::QtProfile::kOrganization);
    QApplication::setApplicationName(kestrune::QtProfile::kUtilityApplication);
    kestrune::InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrune.xpm")));

    kestrune::CVARNEXApp app;
    const QString screenshot = qEnvironmentVariable("VARNEX_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(
            &app, &kestrune::CVARNEXApp::ConnectFinished, &app, [&app, screenshot](bool connected) {
                // Let the window paint the final status first.
                QTimer::singleShot(300, &app, [&app, screenshot, connected] {
                    const bool saved = app.GetMainFrame()->grab().save(screenshot, "PNG");
                    if (saved)
                        std::printf("%s\n", screenshot.toLocal8Bit().constData());
                    else
                        std::fprintf(stderr, "VARNEX: cannot write %s\n",
                                     screenshot.toLocal8Bit().constData());
                    std::fflush(stdout);
                    QApplication::exit(saved && connected ? 0 : 1);
                });
            });
    }
    if (!app.InitInstance())
        return 1;
    return QApplication::exec();
}
