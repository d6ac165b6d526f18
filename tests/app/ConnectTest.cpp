// Start-up against the simulated device: the first connection search runs by itself, and
// Copy Config writes what the level list chooses.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <mutex>
#include <utility>

#include "tests/app/AppTestSupport.h"
#include "tests/support/DevSimProgram.h"

namespace kestrune::test {

namespace {

// A simulated device of the given family on its own loopback port.
struct SimulatedDevice : DevSimProgram {
    explicit SimulatedDevice(const std::string& family)
        : DevSimProgram(DEVSIM_BINARY, {"--family", family}) {}
};

// What the fake pages did, in order. Device work is noted from the job's worker, status texts
// from the window's thread.
class PageLog {
public:
    void Add(std::string entry) {
        std::lock_guard lock(lock_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(lock_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

// The System Config and Radio Config tabs as far as Copy Config sees them.
class FakeSystemPage : public CMyPropertyPage, public SystemConfigHooks {
public:
    FakeSystemPage(PageLog& log)
        : CMyPropertyPage(ctl::kSystemConfigDialog, "System Config"), log_(log) {}
    int ReadDevice() override {
        log_.Add("read device");
        return 0;
    }
    int WriteDevice() override {
        log_.Add("write device");
        return 0;
    }
    int ShownFamilyIndex() const override { return family; }
    void SetStatusText(const std::string& text) override { log_.Add("system status: " + text); }
    int family = 0;

private:
    PageLog& log_;
};

class FakeRadioPage : public CMyPropertyPage, public RadioConfigHooks {
public:
    FakeRadioPage(PageLog& log) : CMyPropertyPage(11236, "Radio Config"), log_(log) {}
    bool WriteEditsToRadio() override {
        log_.Add("write radio");
        return true;
    }
    void SetStatusText(const std::string&) override {}

private:
    PageLog& log_;
};

// Presses a button that starts a job and waits until the job has ended.
bool ClickAndWait(AppHarness& h, QPushButton* button) {
    button->click();
    return QTest::qWaitFor([&] { return !h.app->Jobs().IsBusy(); }, 30000);
}

}  // namespace

class ConnectTest : public QObject {
    Q_OBJECT
private slots:
    void startupConnectsWithoutAClick() {
        SimulatedDevice device("3");
        QVERIFY(!device.url.empty());
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", device.url);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        QVERIFY(h.Start());
        QCOMPARE(h.Sheet().StatusText(),
                 QString::fromStdString("Status: Connected on " + device.url + " at 9600 baud"));
        QVERIFY(h.messages.shown.empty());

        // The Connect button searches again.
        QSignalSpy finished(h.app.get(), &CVARNEXApp::ConnectFinished);
        h.Sheet().SetStatus("idle");
        qobject_cast<QPushButton*>(h.Control(ctl::kConnectButton))->click();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(h.Sheet().StatusText().startsWith("Status: Connected on "));
    }

    void noDeviceEndsNotDetectedAndNamesAPortThatWouldNotOpen() {
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", AppHarness::kDeadPort);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        QVERIFY(h.Start());
        QCOMPARE(h.Sheet().StatusText(), QString("Status: ERROR-device not detected"));
        // The port is named with the reason it would not open.
        QCOMPARE(h.messages.Texts().size(), size_t{1});
        QVERIFY2(
            h.messages.Texts()[0].rfind(std::string("Cannot open port = ") + AppHarness::kDeadPort +
                                            "\nnetwork port unreachable",
                                        0) == 0,
            h.messages.Texts()[0].c_str());
        // Nothing answered, so nothing about the port was remembered.
        QVERIFY(!h.profile.Contains("Settings", "CommSettings"));
    }

    void copyConfigWritesWhatTheListChooses() {
        SimulatedDevice device("2");
        QVERIFY(!device.url.empty());
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", device.url);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        PageLog log;
        FakeSystemPage* system = nullptr;
        AppOptions options = h.Options();
        options.pages = [&](const SheetServices&) -> std::vector<CMyPropertyPage*> {
            system = new FakeSystemPage(log);
            return {system, new FakeRadioPage(log)};
        };
        QVERIFY(h.Start(options));
        QVERIFY(h.Sheet().StatusText().startsWith("Status: Connected on "));
        QCOMPARE(log.Take(), std::vector<std::string>{"read device"});
        auto* copy = qobject_cast<QPushButton*>(h.Control(ctl::kCopyConfigButton));
        auto* choice = h.Control<QComboBox>(ctl::kConfigChoiceList);

        // The page shows family 3 while a family 2 device is attached: nothing is written.
        system->family = 2;
        QVERIFY(ClickAndWait(h, copy));
        QCOMPARE(h.messages.Texts(),
                 std::vector<std::string>{CMyPropertySheet::kFamilyMismatchText});
        QCOMPARE(h.app->GetDevice()->GetFamilyIndex(), 2);
        QCOMPARE(log.Take(), (std::vector<std::string>{"system status: Copy Config in progress...",
                                                       "system status: "}));

        system->family = 1;
        struct Case {
            int choice;
            std::vector<std::string> writes;
        };
        for (const Case& c : {Case{1, {"write radio"}}, Case{2, {"write device", "write radio"}},
                              Case{0, {"write device"}}}) {
            choice->setCurrentIndex(c.choice);
            QVERIFY(ClickAndWait(h, copy));
            std::vector<std::string> writes;
            for (const std::string& entry : log.Take())
                if (entry.rfind("write", 0) == 0)
                    writes.push_back(entry);
            QCOMPARE(writes, c.writes);
        }
        QCOMPARE(h.messages.shown.size(), size_t(1));
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::ConnectTest)
#include "ConnectTest.moc"
