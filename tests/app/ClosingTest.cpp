// The utility against kestrune-devsim, closed (Exit) or interrupted (Abort, Stop) while device
// work runs: the program ends within its bound, nothing used the line outside a job, and the
// device is as it was before (radio image, routing, snoop, rate, no pass-through), or the
// program said what it left changed. While any job runs, every control that would touch the
// line is disabled, and a tab chosen meanwhile is set up only once the job has ended.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fstream>

#include "app/pages/console/MyCommDialog.h"
#include "app/pages/loaders/CPicLoaderPage.h"
#include "console/OverrideJob.h"
#include "linktest/TestPageModel.h"
#include "netview/NetworkViewModel.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "sysconfig/FamilyTraits.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevSimProgram.h"

namespace kestrune::test {

namespace {

constexpr int kRate = 38400;  // the device's own rate: one left at the radio's 9600 shows
// How long closing may take here: the restore itself takes about a second; the sanitizers
// slow the program down.
constexpr int kCloseBoundMs = 8000;

enum Tab { kSystem = 0, kRadio, kNetwork, kPcPort, kFlash, kPic, kTest };

// What must be as it was: read by a program of its own once the utility has gone.
struct Snapshot {
    bool answers = false;
    RadioBytes radio{};
    int routing = -1;
    int snoop = -1;
    std::string io;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Look(const std::string& url) {
    MemoryProfile profile;
    FakeStatusLine status;
    ScriptedMessageBoxes messages;
    CISMDevice d(DeviceServices{SystemClock::Instance(), profile, status, messages});
    d.GetPort().SetPortName(url);
    Snapshot s;
    const int found = d.TryBaudRate(kRate);
    const int info = found == 0 ? d.ReadDeviceInfo() : -1;
    // The image as read, also when it does not fit the I/O client's present settings (a
    // coprocessor left in its boot loader has none).
    const int radio = info == 0 ? d.ReadRadioImage() : -1;
    if (found != 0 || info != 0 || (radio != 0 && !(radio == 1 && d.IsRadioImageRead()))) {
        qWarning("the device at %s does not answer at %d baud: %d %d %d", url.c_str(), kRate, found,
                 info, radio);
        return s;
    }
    s.answers = true;
    s.radio = d.RadioImageBytes();
    s.routing = d.GetRoutingSwitch();
    s.snoop = d.GetSnoop();
    s.io = d.GetIoRevision();
    d.GetPort().Close();
    return s;
}

// The utility connected to a simulated device of its own.
struct Running {
    explicit Running(const std::string& family)
        : devsim(DEVSIM_BINARY, {"--family", family, "--baud", std::to_string(kRate)}),
          url(devsim.url) {
        before = Look(url);
        h.profile.WriteProfileString("Settings", "Port", url);
        h.profile.WriteProfileString("Settings", "CommSettings", "1 38400 8 0 0");
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
    }
    bool Start() {
        return before.answers && h.Start() &&
               h.Sheet().StatusText().startsWith("Status: Connected on ");
    }
    // A control of the main window outside the tabs, or of a tab (control ids repeat between
    // the tabs and the menu).
    template <class W = QWidget>
    W* Control(int id) {
        return h.Control<W>(id);
    }
    template <class W = QWidget>
    W* Control(Tab tab, int id) {
        return qobject_cast<W*>(FindControl(h.Sheet().Page(tab), id));
    }
    template <class P>
    P& Page(Tab tab) {
        return *dynamic_cast<P*>(h.Sheet().Page(tab));
    }
    bool Idle(int ms = 60000) {
        return QTest::qWaitFor([&] { return !h.app->Jobs().IsBusy(); }, ms);
    }
    // Presses Exit. True when the window closed (and the program let go of the port) within
    // boundMs; the program is gone afterwards.
    // No message box may hold the closing up: none is shown meanwhile but the question a
    // firmware load asks first and the one that says what was left changed.
    bool ExitWithin(int boundMs) {
        QSignalSpy closed(&h.Frame(), &CMainFrame::Closed);
        QSignalSpy timedOut(h.app.get(), &CVARNEXApp::CloseTimedOut);
        const size_t shownBefore = h.messages.shown.size();
        QElapsedTimer clock;
        clock.start();
        Control<QPushButton>(ctl::kExitButton)->click();
        const bool ended = !closed.isEmpty() || closed.wait(boundMs);
        closeMs = clock.elapsed();
        violations = h.app->Jobs().Owner().Violations();
        for (size_t i = shownBefore; i < h.messages.shown.size(); ++i) {
            const std::string& text = h.messages.shown[i].text;
            if (text != kStopFirmwareLoadQuestion &&
                text.rfind(CVARNEXApp::kLeftChangedText, 0) != 0) {
                qWarning("shown while closing: %s", text.c_str());
                return false;
            }
        }
        if (!ended || !timedOut.isEmpty())
            return false;
        h.app.reset();
        return true;
    }
    // The device as it was, or what was left changed said.
    bool PutBack() {
        after = Look(url);
        return after == before || LeftChangedSaid();
    }
    bool LeftChangedSaid() const {
        for (const std::string& text : h.messages.Texts())
            if (text.rfind(CVARNEXApp::kLeftChangedText, 0) == 0)
                return true;
        return false;
    }

    DevSimProgram devsim;
    std::string url;
    Snapshot before;
    Snapshot after;
    AppHarness h;
    qint64 closeMs = -1;
    uint64_t violations = 0;
};

// Starts a host search over every channel, 300 ms each.
void StartSearch(Running& r) {
    r.h.Sheet().SetActivePage(kNetwork);
    r.Control<QLineEdit>(kNetwork, netview_ids::kNetworkId)->setText("5");
    r.Control<QLineEdit>(kNetwork, netview_ids::kFirstChannel)->setText("0");
    r.Control<QLineEdit>(kNetwork, netview_ids::kLastChannel)->setText("55");
    r.Control<QLineEdit>(kNetwork, netview_ids::kDelay)->setText("3");
    r.Control<QPushButton>(kNetwork, netview_ids::kSearch)->click();
}

QString SearchStatus(Running& r) {
    return r.Control<QLabel>(kNetwork, netview_ids::kStatus)->text();
}

std::string WriteScript(const QTemporaryDir& dir, const char* name, const std::string& body) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << "#!/bin/sh\n" << body;
    QFile::setPermissions(QString::fromStdString(path),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

class ClosingTest : public QObject {
    Q_OBJECT
private slots:
    // Network View -> Search -> Exit, at the start, while the radio enters its command mode and
    // while channels are tested: the radio, the routing and the rate are as before.
    void exitDuringAHostSearchPutsTheRadioBack_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("status");  // empty: afterMs after Search
        QTest::newRow("at once") << 0 << QString();
        QTest::newRow("entering") << 300 << QString();
        QTest::newRow("entering later") << 700 << QString();
        QTest::newRow("channel 1") << 0 << QStringLiteral("Testing channel  1");
        QTest::newRow("channel 4") << 0 << QStringLiteral("Testing channel  4");
    }
    void exitDuringAHostSearchPutsTheRadioBack() {
        QFETCH(int, afterMs);
        QFETCH(QString, status);
        const char* when = QTest::currentDataTag();
        Running r("2");
        QVERIFY(r.Start());
        StartSearch(r);
        QVERIFY(r.h.app->Jobs().IsBusy());
        QTest::qWait(afterMs);
        if (!status.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(SearchStatus(r), status, 30000);
        QVERIFY2(r.ExitWithin(kCloseBoundMs), when);
        qInfo("%s: closed in %lld ms", when, r.closeMs);
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY2(r.PutBack(), when);
        QVERIFY2(r.after == r.before, when);  // and nothing was left to say
    }

    // While any job runs (the search here, the connection search, a read) every control that
    // would use the line is disabled, by one mechanism; Abort gives them back.
    void everyLineControlWaitsWhileAJobRuns() {
        Running r("2");
        QVERIFY(r.Start());
        struct Control {
            int tab;  // -1: the sheet's own
            int id;
        };
        const Control lineControls[] = {
            {-1, ctl::kConnectButton},
            {-1, ctl::kCopyConfigButton},
            {-1, ctl::kLevelList},
            {kSystem, sysconfig_ids::kReadButton},
            {kSystem, sysconfig_ids::kWriteButton},
            {kRadio, 115},  // Read
            {kRadio, 121},  // Write
            {kNetwork, netview_ids::kRead},
            {kNetwork, netview_ids::kSearch},
            {kPcPort, ctl::kPcClosePort},
            {kPcPort, ctl::kPcOpenPort},
            {kPcPort, ctl::kPcApplyButton},
            {kPcPort, ctl::kLogClearButton},
            {kPcPort, ctl::kLogModeList},
            {kPcPort, ctl::kOverrideInitiateButton},
            {kPcPort, ctl::kOverrideExitButton},
            {kFlash, ctl::kFlashBootLoader},
            {kPic, ctl::kPicStartDownload},
            {kPic, ctl::kPicReadRevision},
            {kTest, testpage_ids::kStart},
            {kTest, testpage_ids::kSendCommand},
        };
        auto enabled = [&r](const Control& c) {
            QWidget* w = c.tab < 0 ? r.Control(c.id) : r.Control(static_cast<Tab>(c.tab), c.id);
            return w && w->isEnabled();
        };
        auto name = [](const Control& c) { return qPrintable(QString::number(c.id)); };
        const Control wantedOnRadioTab[] = {{-1, ctl::kConnectButton},
                                            {-1, ctl::kCopyConfigButton},
                                            {-1, ctl::kLevelList},
                                            {kRadio, 115},
                                            {kRadio, 121}};
        // Enabled while nothing runs (on the tabs that want them).
        r.h.Sheet().SetActivePage(kRadio);
        for (const Control& c : wantedOnRadioTab)
            QVERIFY2(enabled(c), name(c));

        // The connection search (Connect: the button is its Stop) and the host search.
        QVERIFY(r.h.app->Connect());
        for (const Control& c : lineControls)
            QVERIFY2(enabled(c) == (c.id == ctl::kConnectButton), name(c));
        QCOMPARE(r.Control<QPushButton>(ctl::kConnectButton)->text(), QStringLiteral("Stop"));
        QVERIFY(r.Idle());
        StartSearch(r);
        QVERIFY(r.Control<QPushButton>(kNetwork, netview_ids::kAbort)->isEnabled());
        for (const Control& c : lineControls)
            QVERIFY2(!enabled(c), name(c));

        // A tab chosen meanwhile is set up once the job has ended: the Radio Config tab shows
        // Copy Config only then.
        QWidget* copy = r.Control(ctl::kCopyConfigButton);
        r.h.Sheet().SetActivePage(kRadio);
        QVERIFY(copy->isHidden());
        r.h.Sheet().SetActivePage(kNetwork);
        r.Control<QPushButton>(kNetwork, netview_ids::kAbort)->click();
        r.h.Sheet().SetActivePage(kRadio);
        QVERIFY(r.Idle(10000));
        QVERIFY(!copy->isHidden());
        for (const Control& c : wantedOnRadioTab)
            QVERIFY2(enabled(c), name(c));
        QVERIFY(r.ExitWithin(kCloseBoundMs));
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY(r.PutBack());
    }

    // The override's program writes steadily and runs on: its output goes nowhere, Exit ends
    // the wait, the break ends the pass-through and the program goes on by itself. A program
    // that writes a megabyte and ends does not hold the override up.
    void exitWhileTheOverridesProgramRunsEndsThePassThrough() {
        QTemporaryDir dir;
        const std::string pidFile = dir.filePath("pid").toStdString();
        const std::string writer = WriteScript(dir, "writer.sh", "head -c 1000000 /dev/zero\n");
        const std::string runner = WriteScript(
            dir, "runner.sh", "echo $$ > " + pidFile + "\nwhile :; do echo output; done\n");
        Running r("2");
        QVERIFY(r.Start());
        r.h.Sheet().SetActivePage(kPcPort);
        auto& console = r.Page<MyCommDialog>(kPcPort);
        console.Overrides().Browse(writer);
        r.Control<QPushButton>(kPcPort, ctl::kOverrideInitiateButton)->click();
        QVERIFY(r.Idle(20000));
        const std::vector<std::string> said = r.h.messages.Texts();
        QVERIFY2(std::find(said.begin(), said.end(), std::string(kRereadFailed)) == said.end(),
                 said.back().c_str());

        console.Overrides().Browse(runner);
        r.Control<QPushButton>(kPcPort, ctl::kOverrideInitiateButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(std::ifstream(pidFile).good(), 10000);
        QTest::qWait(300);
        QVERIFY(r.ExitWithin(kCloseBoundMs));
        qInfo("override: closed in %lld ms", r.closeMs);
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY(r.PutBack());
        QVERIFY(r.after.answers);  // out of the pass-through, at its own rate
        long pid = 0;
        std::ifstream(pidFile) >> pid;
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0);  // left running on its own
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // An override without a program leaves the line with the device's pass-through for the
    // tab's own terminal; closing the program ends it.
    void exitAfterAnOverrideWithoutProgramEndsThePassThrough() {
        Running r("2");
        QVERIFY(r.Start());
        r.h.Sheet().SetActivePage(kPcPort);
        r.Control<QPushButton>(kPcPort, ctl::kOverrideInitiateButton)->click();
        QVERIFY(r.Idle(20000));
        QVERIFY(r.ExitWithin(kCloseBoundMs));
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY(r.PutBack());
        QVERIFY(r.after.answers);
    }

    // Exit during the coprocessor's load asks first: No keeps the load and the window; Yes
    // stops it, leaving the coprocessor in its boot loader as the question said, the device
    // itself as it was.
    void exitDuringAFirmwareLoadAsksFirst() {
        QTemporaryDir dir;
        const QString file = dir.filePath("new.hex");
        std::ofstream(file.toStdString(), std::ios::binary)
            << sim::PicFirmwareHex("7730617-007", 0x0800, 0x7800);
        Running r("3");
        QVERIFY(r.Start());
        r.h.Sheet().SetActivePage(kPic);
        r.Page<CPicLoaderPage>(kPic).ChooseFile(file);
        r.Control<QPushButton>(kPic, ctl::kPicStartDownload)->click();
        auto* list = r.Control<QListWidget>(kPic, ctl::kPicStatusList);
        QTRY_VERIFY_WITH_TIMEOUT(
            !list->findItems(QStringLiteral("Loading Flash..."), Qt::MatchExactly).isEmpty(),
            20000);
        r.h.messages.answers = {MessageBoxes::Answer::No};
        r.Control<QPushButton>(ctl::kExitButton)->click();
        QCOMPARE(r.h.messages.Texts().back(), std::string(kStopFirmwareLoadQuestion));
        QTest::qWait(300);
        QVERIFY(r.h.app->Jobs().IsBusy());  // the load goes on
        QVERIFY(r.h.Frame().isVisible());

        r.h.messages.answers = {MessageBoxes::Answer::Yes};
        QVERIFY(r.ExitWithin(kCloseBoundMs));
        qInfo("firmware load: closed in %lld ms", r.closeMs);
        QCOMPARE(r.violations, uint64_t{0});
        r.after = Look(r.url);
        QVERIFY(r.after.answers);
        QCOMPARE(r.after.radio, r.before.radio);
        QCOMPARE(r.after.routing, r.before.routing);
        QVERIFY2(r.after.io.rfind("7730618", 0) == 0, r.after.io.c_str());
    }

    // Closing while the Flash Loader tab holds the device in its boot loader: the tab's closing
    // work starts the device's firmware again and puts the routing and the rate back.
    void exitWhileTheDeviceWaitsInItsBootLoader() {
        Running r("2");
        QVERIFY(r.Start());
        r.h.Sheet().SetActivePage(kFlash);
        r.Control<QPushButton>(kFlash, ctl::kFlashBootLoader)->click();
        QVERIFY(r.Idle(20000));
        QVERIFY(r.ExitWithin(CVARNEXApp::kClosingWorkBoundMs));
        qInfo("boot loader: closed in %lld ms", r.closeMs);
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY(r.PutBack());
        QVERIFY(r.after == r.before);
    }

    // A link test that receives without end is stopped by Exit at once.
    void exitDuringALinkTestRun() {
        QTemporaryDir dir;
        ChildProcess cable;
        QVERIFY(cable.Start({DEVSIM_BINARY, "--cable"}));
        std::string ends[2];
        for (std::string& end : ends)
            end = cable.ReadLine(5000).substr(std::string("listening on ").size());
        Running r("2");
        r.h.profile.WriteProfileString("Settings", "NetworkPorts", ends[0] + "\n" + ends[1]);
        QVERIFY(r.Start());
        r.h.Sheet().SetActivePage(kTest);
        r.Control<QCheckBox>(kTest, testpage_ids::kSendEnabled)->setChecked(true);
        r.Control<QCheckBox>(kTest, testpage_ids::kReceiveEnabled)->setChecked(true);
        for (int id : {testpage_ids::kSendLists[0], testpage_ids::kReceiveLists[0]}) {
            auto* list = r.Control<QComboBox>(kTest, id);
            const std::string& end = id == testpage_ids::kSendLists[0] ? ends[0] : ends[1];
            if (list->findText(QString::fromStdString(end)) < 0)
                list->addItem(QString::fromStdString(end));
            list->setCurrentIndex(list->findText(QString::fromStdString(end)));
        }
        r.Control<QPushButton>(kTest, testpage_ids::kStart)->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            r.Control<QLabel>(kTest, testpage_ids::kReceivedCount)->text().toInt() > 10, 10000);
        QVERIFY(r.ExitWithin(2000));
        QCOMPARE(r.violations, uint64_t{0});
        QVERIFY(r.PutBack());
        cable.Stop();
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::ClosingTest)
#include "ClosingTest.moc"
