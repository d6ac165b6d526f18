// VARNEX, the Kestrune Wireless Utility.
//
// The program takes no command line of its own beyond --help and --version (both answered
// before any window exists) and Qt's own options; anything else is an error (exit status 2).
// For demonstrations and documentation the
// environment variable VARNEX_SCREENSHOT may name a PNG file: once the first connection
// search has ended, the main window is saved there and the path printed; then the help window
// opens and the main window closes, which ends the program (exit status 0 when the device was
// found, 1 when not). When VARNEX_SCREENSHOT_TABS is set as well, the radio tab then reads the
// device and the Radio Config, Network View, PC Port and Test tabs are saved beside it, each as
// the file's name with "-radio", "-netview", "-pcport" or "-test" before ".png".

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/CMainFrame.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/HelpTopics.h"
#include "app/JobRunner.h"
#include "app/Resources.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "packaging/ProgramArguments.h"
#include "profile/QtProfile.h"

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
               device was found, 1 when not)
  VARNEX_SCREENSHOT_TABS=1
               with VARNEX_SCREENSHOT: read the radio first and also save the Radio Config,
               Network View, PC Port and Test tabs beside it (FILE-radio.png, ...)
  KESTRUNE_DEFAULT_RADIO_KEY
               the default encryption key of a new radio image (14 hexadecimal digits; it
               wins over the profile value "DefaultRadioKey")
  KESTRUNE_PASSWORD_TABLE_DIR, KESTRUNE_PASSWORD_SCRAMBLE, KESTRUNE_INITIAL_ADMIN_PASSWORD
               the password table's folder and settings (a development build only; a release
               build ignores them)

The profile is ~/.config/Fernshade/Kestrune Wireless Utility.conf.
)";

// Saves the main window into path, and says so.
bool SaveWindow(kestrune::CVARNEXApp& app, const QString& path) {
    const bool saved = app.GetMainFrame()->grab().save(path, "PNG");
    if (saved)
        std::printf("%s\n", path.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "VARNEX: cannot write %s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    return saved;
}

// Reads the device on the radio tab, then shows and saves the tabs one after the other; done
// runs at the end with false when a picture could not be taken. Deletes itself when done.
class TabShooter : public QObject {
public:
    TabShooter(kestrune::CVARNEXApp& app, const QString& screenshot, std::function<void(bool)> done)
        : QObject(&app), app_(app), base_(screenshot), done_(std::move(done)) {
        if (base_.endsWith(QStringLiteral(".png")))
            base_.chop(4);
    }

    void Start() {
        kestrune::CMyPropertySheet* sheet = app_.GetMainSheet();
        sheet->SetActivePage(1);
        auto* radio = dynamic_cast<kestrune::CRadioConfigMultiPage*>(sheet->Page(1));
        if (!radio) {
            ok_ = false;
            Shoot(0);
            return;
        }
        readEnded_ =
            connect(&app_.Jobs(), &kestrune::JobRunner::BusyChanged, this, [this](bool busy) {
                if (busy)
                    return;
                disconnect(readEnded_);
                Shoot(0);
            });
        if (!radio->Read()) {
            disconnect(readEnded_);
            ok_ = false;
            Shoot(0);
        }
    }

private:
    struct Shot {
        int tab;
        const char* suffix;
    };
    static constexpr Shot kShots[] = {{1, "-radio"}, {2, "-netview"}, {3, "-pcport"}, {6, "-test"}};

    void Shoot(size_t i) {
        if (i == std::size(kShots)) {
            done_(ok_);
            deleteLater();
            return;
        }
        app_.GetMainSheet()->SetActivePage(kShots[i].tab);
        QTimer::singleShot(300, this, [this, i] {
            ok_ = SaveWindow(app_, base_ + QString::fromLatin1(kShots[i].suffix) + ".png") && ok_;
            Shoot(i + 1);
        });
    }

    kestrune::CVARNEXApp& app_;
    QString base_;
    std::function<void(bool)> done_;
    QMetaObject::Connection readEnded_;
    bool ok_ = true;
};

}  // namespace

int main(int argc, char* argv[]) {
    switch (kestrune::EarlyRequest(argc, argv)) {
        case kestrune::ProgramRequest::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case kestrune::ProgramRequest::Version:
            std::printf("%s\n", kestrune::VersionLine("VARNEX").c_str());
            return 0;
        case kestrune::ProgramRequest::Run:
            break;
    }
    QApplication application(argc, argv);
    // QApplication has taken its own options out; nothing else is the program's.
    if (argc > 1) {
        std::fprintf(stderr, "%s\n", kestrune::ArgumentError("VARNEX", argv[1]).c_str());
        return 2;
    }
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
                    const bool saved = SaveWindow(app, screenshot);
                    // As a user would leave: help open, then Exit.
                    auto finish = [&app, &screenshotStatus, connected](bool allSaved) {
                        screenshotStatus = allSaved && connected ? 0 : 1;
                        app.ShowHelp(kestrune::kHelpContentsTopic);
                        app.GetMainFrame()->close();
                    };
                    if (saved && connected && qEnvironmentVariableIsSet("VARNEX_SCREENSHOT_TABS"))
                        (new TabShooter(app, screenshot, finish))->Start();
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
