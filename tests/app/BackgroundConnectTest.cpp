// The connection search as a job: with no device anywhere the window keeps working, shows each
// step, keeps device work from starting twice, and closing it ends the program with the port
// closed, whatever other windows are open.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "device/ConnectionManager.h"
#include "shell/HelpWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SilentLine.h"

namespace kestrune::test {

namespace {

constexpr uint32_t kLineWaitMs = 40;
const std::vector<std::string> kPorts = {"COM3:", "COM5:", "COM7:"};

// The program on three silent ports, the stored one first.
struct SilentSite {
    AppHarness h;
    LineCounts lines;
    std::vector<QString> statusTexts;

    AppOptions Options() {
        h.profile.WriteProfileString("Settings", "Port", kPorts[0]);
        h.profile.WriteProfileString("Settings", "CommSettings", "3 9600 8 0 0");
        AppOptions options = h.Options();
        options.opener = SilentOpener(lines, kLineWaitMs);
        options.portLister = [] { return kPorts; };
        return options;
    }
    // Creates the program and its window; the search starts 100 ms after the window shows.
    void Init(AppOptions options) {
        h.app = std::make_unique<CVARNEXApp>(std::move(options));
        QVERIFY(h.app->InitInstance());
        auto* status = h.Control<QLineEdit>(ctl::kStatusLine);
        QVERIFY(status);
        QObject::connect(status, &QLineEdit::textChanged,
                         [this](const QString& text) { statusTexts.push_back(text); });
    }
    bool Trying(const std::string& port, int rate) const {
        const QString text = QString::fromStdString("Status: " + TryingText(port, rate));
        return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
    }
};

}  // namespace

class BackgroundConnectTest : public QObject {
    Q_OBJECT
private slots:
    void windowKeepsWorkingThroughAWholeSearch() {
        SilentSite site;
        site.Init(site.Options());
        QWidget* connect = site.h.Control(ctl::kConnectButton);
        QWidget* copy = site.h.Control(ctl::kCopyConfigButton);
        QWidget* choice = site.h.Control(ctl::kConfigChoiceList);

        // A 10 ms timer on the window's thread: the longest gap between its ticks while the
        // search runs, and whether a device button was ever enabled meanwhile.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        int longGaps = 0;
        int ticks = 0;
        bool searchSeen = false;
        bool buttonEnabledDuringSearch = false;
        bool stopOfferedThroughout = true;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!site.h.app->Jobs().IsBusy())
                return;
            searchSeen = true;
            if (sinceTick.isValid()) {
                longestGap = std::max(longestGap, sinceTick.elapsed());
                longGaps += sinceTick.elapsed() >= 100 ? 1 : 0;
            }
            sinceTick.restart();
            ++ticks;
            if (copy->isEnabled() || choice->isEnabled())
                buttonEnabledDuringSearch = true;
            // Connect is the search's Stop meanwhile.
            auto* stop = qobject_cast<QPushButton*>(connect);
            if (!stop->isEnabled() || stop->text() != QStringLiteral("Stop"))
                stopOfferedThroughout = false;
        });
        timer.start();
        QSignalSpy finished(site.h.app.get(), &CVARNEXApp::ConnectFinished);
        QVERIFY(finished.wait(60000));
        timer.stop();

        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(searchSeen);
        QVERIFY(ticks > 50);  // the search took seconds
        // A window that waited for the line would miss the 100 ms mark at every ping (dozens of
        // times, by 120 ms or more); a loaded test machine may hold the thread back once or twice.
        QVERIFY2(longGaps <= 2 && longestGap < 400,
                 qPrintable(QString("%1 gaps of 100 ms or more, the longest %2 ms")
                                .arg(longGaps)
                                .arg(longestGap)));
        QVERIFY(!buttonEnabledDuringSearch);
        QVERIFY(stopOfferedThroughout);
        QVERIFY(connect->isEnabled() && copy->isEnabled() && choice->isEnabled());
        QCOMPARE(qobject_cast<QPushButton*>(connect)->text(), QStringLiteral("Connect"));

        // Every step of the search showed: every rate on each port, the stored one again last.
        for (const std::string& port : kPorts)
            for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
                QVERIFY2(site.Trying(port, rate), (port + " " + std::to_string(rate)).c_str());
        QCOMPARE(site.h.Sheet().StatusText(), QString("Status: ERROR-device not detected"));
        QVERIFY(site.h.messages.shown.empty());
        // No device: the port stays open on the stored port, as after any failed search.
        QCOMPARE(site.lines.Open(), 1);
        QCOMPARE(site.h.app->GetDevice()->GetPort().GetPortName(), kPorts[0]);
    }

    // Stop (the Connect button while the search runs) ends the search at its next ping and
    // says so; the button is Connect again.
    void stopEndsTheSearchAtOnce() {
        SilentSite site;
        site.Init(site.Options());
        auto* button = qobject_cast<QPushButton*>(site.h.Control(ctl::kConnectButton));
        QTRY_VERIFY_WITH_TIMEOUT(site.Trying(kPorts[0], 19200), 20000);
        QCOMPARE(button->text(), QStringLiteral("Stop"));
        QSignalSpy finished(site.h.app.get(), &CVARNEXApp::ConnectFinished);
        QElapsedTimer sinceStop;
        sinceStop.start();
        button->click();
        QVERIFY(!button->isEnabled());  // asked once; the search is ending
        QVERIFY(finished.wait(5000));
        QVERIFY2(sinceStop.elapsed() < 2000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(site.h.Sheet().StatusText(),
                 QStringLiteral("Status: ") + CVARNEXApp::kSearchStoppedText);
        QVERIFY(!site.Trying(kPorts[1], 9600));
        QTRY_VERIFY(button->isEnabled() && button->text() == QStringLiteral("Connect"));
        QVERIFY(site.h.messages.shown.empty());
    }

    void closingMidSearchEndsTheProgramWithThePortClosed() {
        SilentSite site;
        AppOptions options = site.Options();
        options.help = nullptr;  // the program's own help window, a top-level window
        site.Init(std::move(options));
        site.h.app->ShowHelp(kDefaultHelpTopic);

        // Once the search is on the second port: F1's window is open, and Exit is pressed.
        QElapsedTimer sinceExit;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (sinceExit.isValid() || !site.Trying(kPorts[1], 9600))
                return;
            QVERIFY(QApplication::topLevelWidgets().size() > 1);
            sinceExit.start();
            qobject_cast<QPushButton*>(site.h.Control(ctl::kExitButton))->click();
        });
        poll.start();
        QTimer::singleShot(60000, [] { QApplication::exit(99); });
        const int status = QApplication::exec();
        const qint64 exitTook = sinceExit.elapsed();

        QCOMPARE(status, 0);
        QVERIFY(sinceExit.isValid());
        QVERIFY2(exitTook < 3000, qPrintable(QString("exit took %1 ms").arg(exitTook)));
        QVERIFY(!site.h.app->Jobs().IsBusy());
        QCOMPARE(site.lines.Open(), 0);
        QVERIFY(!site.h.app->GetDevice()->GetPort().IsOpen());
        // The search stopped where it was: the third port was never tried.
        QVERIFY(!site.Trying(kPorts[2], 9600));
    }

    void helpWindowOpenDoesNotKeepTheProgramAlive() {
        SilentSite site;
        AppOptions options = site.Options();
        options.help = nullptr;
        options.portLister = [] { return std::vector<std::string>{}; };
        site.Init(std::move(options));
        QSignalSpy finished(site.h.app.get(), &CVARNEXApp::ConnectFinished);
        QVERIFY(finished.wait(30000));
        // The failed search leaves the stored port open.
        QCOMPARE(site.lines.Open(), 1);

        site.h.app->ShowHelp(53);
        QTRY_VERIFY([] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return qobject_cast<HelpWindow*>(w) && w->isVisible();
            });
        }());
        QTimer::singleShot(0, [&] { site.h.Frame().findChild<QAction*>("actionExit")->trigger(); });
        QTimer::singleShot(10000, [] { QApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(site.lines.Open(), 0);
        QVERIFY(!site.h.app->GetDevice()->GetPort().IsOpen());
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::BackgroundConnectTest)
#include "BackgroundConnectTest.moc"
