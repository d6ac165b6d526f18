// The Network View tab against kestrune-devsim in real time (Qt Test, offscreen): a search
// lists the configured hosts while the window keeps repainting, and Abort stops it within a
// channel and leaves the radio's command mode.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "app/ControlIds.h"
#include "app/pages/netview/CNetworkViewPage.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "netview/NetworkViewModel.h"
#include "shell/JobRunner.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"

using namespace kestrune;

// Qt Test runs initTestCase once, then each private slot in turn, then cleanupTestCase. Both tests
// therefore share one simulator process and its host list, and each builds its own Rig against it.
class NetworkViewPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchListsTheHostsAndTheWindowRepaints();
    void abortStopsWithinAChannelAndLeavesCommandMode();

private:
    // Members are destroyed in reverse order, so the page goes first, then the job runner, then
    // the device, while the profile, status line and message boxes that the device was given are
    // still alive.
    struct Rig {
        MemoryProfile profile;
        test::FakeStatusLine status;
        test::ScriptedMessageBoxes messages;
        std::unique_ptr<CISMDevice> device;
        std::unique_ptr<JobRunner> jobs;
        std::unique_ptr<CNetworkViewPage> page;
    };
    std::unique_ptr<Rig> MakeRig();
    // qobject_cast yields null for a missing id or a wrong widget type; the tests dereference the
    // result directly, so a wrong id crashes instead of failing cleanly.
    template <class W>
    W* Control(CNetworkViewPage& page, int id) {
        return qobject_cast<W*>(FindControl(&page, id));
    }

    test::TempDir dir_;
    test::ChildProcess devsim_;
    std::string url_;
};

void NetworkViewPageTest::initTestCase() {
    const std::string config = dir_.Path() + "/hosts.cfg";
    // Network 5 holds two hosts, on channels 7 and 9, which the first test expects to list. The
    // network-6 host on channel 8 lies inside its range and must not appear.
    std::ofstream(config) << "hosts_clear =\nhost = 5 7 100\nhost = 5 9 250\nhost = 6 8 10\n";
    QVERIFY(devsim_.Start({KESTRUNE_DEVSIM, "--family", "2", "--config", config}));
    // The port name is the text the simulator prints after this prefix; if it is empty, the whole
    // case fails here.
    url_ = devsim_.ReadAfter("listening on ");
    QVERIFY(!url_.empty());
}

void NetworkViewPageTest::cleanupTestCase() {
    devsim_.Stop();
}

// Returns nullptr when the device info cannot be read, so the slot's QVERIFY fails instead of
// using a half-built rig.
std::unique_ptr<NetworkViewPageTest::Rig> NetworkViewPageTest::MakeRig() {
    auto rig = std::make_unique<Rig>();
    rig->device = std::make_unique<CISMDevice>(
        DeviceServices{SystemClock::Instance(), rig->profile, rig->status, rig->messages});
    rig->device->GetPort().SetPortName(url_);
    rig->device->GetPort().SetBaudRate(9600);
    rig->device->GetPort().Open(false);
    if (rig->device->ReadDeviceInfo() != 0)
        return nullptr;
    rig->jobs = std::make_unique<JobRunner>(rig->status, rig->messages);
    rig->page = std::make_unique<CNetworkViewPage>(*rig->device, *rig->jobs, rig->messages);
    rig->page->resize(640, 470);
    rig->page->show();
    return rig;
}

void NetworkViewPageTest::searchListsTheHostsAndTheWindowRepaints() {
    auto rig = MakeRig();
    QVERIFY(rig);
    CNetworkViewPage& page = *rig->page;
    Control<QLineEdit>(page, netview_ids::kNetworkId)->setText("5");
    Control<QLineEdit>(page, netview_ids::kFirstChannel)->setText("5");
    Control<QLineEdit>(page, netview_ids::kLastChannel)->setText("10");
    Control<QLineEdit>(page, netview_ids::kDelay)->setText("1");
    // This timer runs on the window's thread, so its tick count shows whether the event loop kept
    // running while the search was under way.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    auto* abort = Control<QPushButton>(page, netview_ids::kAbort);
    QVERIFY(!abort->isEnabled());  // nothing to abort before a search
    Control<QPushButton>(page, netview_ids::kSearch)->click();
    QVERIFY(page.Searching());
    QVERIFY(!Control<QPushButton>(page, netview_ids::kSearch)->isEnabled());
    QVERIFY(abort->isEnabled());
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it polls, which lets the page see the
    // search end.
    QTRY_VERIFY_WITH_TIMEOUT(
        !page.Searching() && Control<QPushButton>(page, netview_ids::kSearch)->isEnabled(), 60000);
    QVERIFY(!abort->isEnabled());
    // The window's own thread kept running: at least one tick in every 200 ms of the search.
    QVERIFY2(ticks >= clock.elapsed() / 200, qPrintable(QString::number(ticks)));

    auto* list = Control<QListWidget>(page, netview_ids::kHostList);
    // Channels 5 to 10 include 7, 8 and 9, but 8 belongs to network 6, so only two lines appear.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(),
             QStringLiteral("Channel= 7:   last valid signal strength=xx  (100)"));
    QCOMPARE(list->item(1)->text(),
             QStringLiteral("Channel= 9:   last valid signal strength=  (250)"));
    // The label keeps the search's end line.
    QCOMPARE(qobject_cast<QLabel*>(FindControl(&page, netview_ids::kStatus))->text(),
             QStringLiteral("Search complete, channels 5 to 10: 2 hosts found"));
    QCOMPARE(page.Chart().Hosts(), (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}}));
    QVERIFY(rig->messages.shown.empty());
    // A zero status read shows the device is answering ordinary commands again after the search.
    QCOMPARE(rig->device->ReadStatus(), 0);
}

void NetworkViewPageTest::abortStopsWithinAChannelAndLeavesCommandMode() {
    auto rig = MakeRig();
    QVERIFY(rig);
    CNetworkViewPage& page = *rig->page;
    Control<QLineEdit>(page, netview_ids::kNetworkId)->setText("5");
    Control<QLineEdit>(page, netview_ids::kFirstChannel)->setText("0");
    Control<QLineEdit>(page, netview_ids::kLastChannel)->setText("55");
    Control<QLineEdit>(page, netview_ids::kDelay)->setText("5");  // 500 ms a channel
    Control<QPushButton>(page, netview_ids::kSearch)->click();
    auto* status = FindControl(&page, netview_ids::kStatus);
    // Waits until channel 2 is in hand, so that Abort lands mid-search rather than before the
    // first channel or after the last.
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<QLabel*>(status)->text() == QStringLiteral("Testing channel  2"), 30000);
    QElapsedTimer clock;
    clock.start();
    Control<QPushButton>(page, netview_ids::kAbort)->click();
    // The search ends after the channel in hand, once the radio has left command mode; the
    // window is not held meanwhile.
    QVERIFY(page.Searching());
    QTRY_VERIFY_WITH_TIMEOUT(!page.Searching(), 5000);
    // At 500 ms a channel, 3000 ms leaves room for the channel in hand and the radio's exit from
    // command mode, but not for the rest of channels 0 to 55.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(Control<QPushButton>(page, netview_ids::kSearch)->isEnabled());
    QVERIFY(!Control<QPushButton>(page, netview_ids::kAbort)->isEnabled());
    QVERIFY(rig->messages.shown.empty());  // no "Error exiting AT command mode"
    QVERIFY(qobject_cast<QLabel*>(status)->text().startsWith(
        QStringLiteral("Search stopped at channel")));
    QCOMPARE(rig->device->ReadStatus(), 0);  // the device answers its own commands again
}

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because this
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(NetworkViewPageTest)
#include "NetworkViewPageTest.moc"
