// Start-up against the simulated device: the first connection search runs by itself, and
// Copy Config writes what the level list chooses.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "tests/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kestrune::test {

namespace {

// A simulated device of the given family on its own loopback port.
struct SimulatedDevice {
    explicit SimulatedDevice(const std::string& family) {
        process.Start({DEVSIM_BINARY, "--family", family}, ChildProcess::Stream::Pipe,
                      ChildProcess::Stream::Inherit);
        const std::string line = process.ReadLine(10000);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0)
            url = line.substr(prefix.size());
    }
    ChildProcess process;
    std::string url;
};

// The System Config and Radio Config tabs as far as Copy Config sees them.
class FakeSystemPage : public CMyPropertyPage, public SystemConfigHooks {
public:
    FakeSystemPage(std::vector<std::string>& log)
        : CMyPropertyPage(168, "System Config"), log_(log) {}
    int ReadDevice() override {
        log_.push_back("read device");
        return 0;
    }
    int WriteDevice() override {
        log_.push_back("write device");
        return 0;
    }
    int ShownFamilyIndex() const override { return family; }
    void SetStatusText(const QString& text) override {
        log_.push_back("system status: " + text.toStdString());
    }
    int family = 0;

private:
    std::vector<std::string>& log_;
};

class FakeRadioPage : public CMyPropertyPage, public RadioConfigHooks {
public:
    FakeRadioPage(std::vector<std::string>& log)
        : CMyPropertyPage(11236, "Radio Config"), log_(log) {}
    bool WriteEditsToRadio() override {
        log_.push_back("write radio");
        return true;
    }
    void SetStatusText(const QString&) override {}

private:
    std::vector<std::string>& log_;
};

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
        qobject_cast<QPushButton*>(h.Control(136))->click();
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
        QCOMPARE(h.messages.Texts(), std::vector<std::string>{std::string("Cannot open port = ") +
                                                              AppHarness::kDeadPort});
        // Nothing answered, so nothing about the port was remembered.
        QVERIFY(!h.profile.Contains("Settings", "CommSettings"));
    }

    void copyConfigWritesWhatTheListChooses() {
        SimulatedDevice device("2");
        QVERIFY(!device.url.empty());
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", device.url);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        std::vector<std::string> log;
        FakeSystemPage* system = nullptr;
        AppOptions options = h.Options();
        options.pages = [&](CMyPropertySheet&) -> std::vector<CMyPropertyPage*> {
            system = new FakeSystemPage(log);
            return {system, new FakeRadioPage(log)};
        };
        QVERIFY(h.Start(options));
        QVERIFY(h.Sheet().StatusText().startsWith("Status: Connected on "));
        QCOMPARE(log, std::vector<std::string>{"read device"});
        auto* copy = qobject_cast<QPushButton*>(h.Control(111));
        auto* choice = h.Control<QComboBox>(112);

        // The page shows family 3 while a family 2 device is attached: nothing is written.
        log.clear();
        system->family = 2;
        copy->click();
        QCOMPARE(h.messages.Texts(),
                 std::vector<std::string>{CMyPropertySheet::kFamilyMismatchText});
        QCOMPARE(h.app->GetDevice()->GetFamilyIndex(), 2);
        QCOMPARE(log, (std::vector<std::string>{"system status: Copy Config in progress...",
                                                "system status: "}));

        system->family = 1;
        struct Case {
            int choice;
            std::vector<std::string> writes;
        };
        for (const Case& c : {Case{1, {"write radio"}}, Case{2, {"write device", "write radio"}},
                              Case{0, {"write device"}}}) {
            log.clear();
            choice->setCurrentIndex(c.choice);
            copy->click();
            std::vector<std::string> writes;
            for (const std::string& entry : log)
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
