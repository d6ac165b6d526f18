// The real tabs against the simulated device: which tabs offer Copy Config and Connect, and the
// radio tab's .cfg files carrying the System Config tab's settings.
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/DevSimProgram.h"

namespace kestrune::test {

namespace {

constexpr int kSystemTab = 0;
constexpr int kRadioTab = 1;
constexpr int kNetworkViewTab = 2;

// A simulated device of the given family on its own loopback port.
struct SimulatedDevice : DevSimProgram {
    explicit SimulatedDevice(const std::string& family)
        : DevSimProgram(DEVSIM_BINARY, {"--family", family}) {}
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program connected to a simulated I/O client (family 3), with every real tab.
struct ConnectedApp {
    ConnectedApp() : device("3") {
        h.profile.WriteProfileString("Settings", "Port", device.url);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
    }
    bool Start() {
        return !device.url.empty() && h.Start() &&
               h.Sheet().StatusText().startsWith("Status: Connected on ");
    }
    bool Idle() {
        return QTest::qWaitFor([&] { return !h.app->Jobs().IsBusy(); }, 30000);
    }
    CSystemConfigMultiPage& System() {
        return *dynamic_cast<CSystemConfigMultiPage*>(h.Sheet().Page(kSystemTab));
    }
    CRadioConfigMultiPage& Radio() {
        return *dynamic_cast<CRadioConfigMultiPage*>(h.Sheet().Page(kRadioTab));
    }
    SimulatedDevice device;
    AppHarness h;
};

}  // namespace

class SheetCooperationTest : public QObject {
    Q_OBJECT
private slots:
    void eachTabSetsCopyConfigAndConnect() {
        ConnectedApp a;
        QVERIFY(a.Start());
        CMyPropertySheet& sheet = a.h.Sheet();
        QCOMPARE(sheet.PageCount(), 7);
        QCOMPARE(sheet.Page(kNetworkViewTab)->DialogId(), ctl::kNetworkViewDialog);
        QCOMPARE(sheet.Page(6)->DialogId(), ctl::kTestDialog);
        QWidget* copy = a.h.Control(ctl::kCopyConfigButton);
        QWidget* choice = a.h.Control(ctl::kConfigChoiceList);
        QWidget* connect = a.h.Control(ctl::kConnectButton);

        struct Case {
            int tab;
            bool copyShown;
            bool copyEnabled;
            bool connectShown;
        };
        // Leaving a configuration tab disables Copy Config; the next configuration tab enables
        // it again. Going from Network View to Flash Loader and back shows Connect again.
        for (const Case& c :
             {Case{kNetworkViewTab, false, false, true}, Case{kSystemTab, true, true, true},
              Case{kRadioTab, true, true, true}, Case{3, false, false, true},
              Case{4, false, false, false}, Case{5, false, false, true},
              Case{6, false, false, true}, Case{kRadioTab, true, true, true},
              Case{kNetworkViewTab, false, false, true}}) {
            sheet.SetActivePage(c.tab);
            QCOMPARE(sheet.Tabs()->currentIndex(), c.tab);
            QCOMPARE(!copy->isHidden(), c.copyShown);
            QCOMPARE(!choice->isHidden(), c.copyShown);
            QCOMPARE(!connect->isHidden(), c.connectShown);
            if (c.copyShown) {
                QCOMPARE(copy->isEnabled(), c.copyEnabled);
                QCOMPARE(choice->isEnabled(), c.copyEnabled);
            } else {
                // Hidden after a configuration tab was left, so also disabled.
                QVERIFY(!copy->isEnabled());
            }
        }
        QVERIFY(a.h.messages.shown.empty());
    }

    void cfgFileCarriesTheSystemSettings() {
        ConnectedApp a;
        QVERIFY(a.Start());
        CMyPropertySheet& sheet = a.h.Sheet();
        sheet.SetActivePage(kRadioTab);
        SystemConfigModel& page = a.System().Model().Shown();
        QCOMPARE(page.FamilyIndex(), kIoClientFamily);
        const int address = page.address.GetValue();
        const int other = address == 77 ? 78 : 77;

        QTemporaryDir folder;
        const std::string path = folder.filePath("unit.cfg").toStdString();
        QCOMPARE(a.Radio().Sequences().SaveConfigFile(path, a.h.messages), 0);
        std::string text = ReadAll(path);
        QVERIFY2(text.find("ScProduct=2 ") != std::string::npos, text.c_str());
        QVERIFY(text.find("MbAddress=" + std::to_string(address) + " (decimal)\r\n") !=
                std::string::npos);
        QVERIFY(text.find("MbHostTimeout=") != std::string::npos);

        // The file with another Modbus address: loading it puts that into the System Config
        // tab's page, not yet into the device record or the device.
        const size_t at = text.find("MbAddress=") + std::string("MbAddress=").size();
        text.replace(at, text.find(' ', at) - at, std::to_string(other));
        std::ofstream(path, std::ios::binary) << text;
        QCOMPARE(a.Radio().Sequences().LoadConfigFile(path, a.h.messages), 0);
        QCOMPARE(page.address.GetValue(), other);
        QCOMPARE(a.h.app->GetDevice()->GetModbusAddress(), address);
        QVERIFY(a.Radio().Sequences().SysConfigLoaded());
        QVERIFY(a.h.messages.shown.empty());

        // Leaving asks about the loaded system data: Cancel stays, No drops it and reads the
        // device again, which brings its own address back.
        const std::string question =
            "You didn't write system config data that was loaded.\n\nWould you like to write "
            "the data now?";
        a.h.messages.answers = {MessageBoxes::Answer::Cancel};
        sheet.SetActivePage(kNetworkViewTab);
        QCOMPARE(sheet.Tabs()->currentIndex(), kRadioTab);
        QCOMPARE(a.h.messages.Texts(), std::vector<std::string>{question});
        a.h.messages.answers = {MessageBoxes::Answer::No};
        sheet.SetActivePage(kNetworkViewTab);
        QCOMPARE(sheet.Tabs()->currentIndex(), kNetworkViewTab);
        QVERIFY(a.Idle());
        QCOMPARE(a.h.messages.Texts(), (std::vector<std::string>{question, question}));
        QCOMPARE(page.address.GetValue(), address);
        QVERIFY(!a.Radio().Sequences().SysConfigLoaded());
    }

    void theQuestionComesBeforeTheSwitch() {
        ConnectedApp a;
        QVERIFY(a.Start());
        CMyPropertySheet& sheet = a.h.Sheet();
        sheet.SetActivePage(kSystemTab);
        a.System().Model().Shown().address.SetText("99");
        // While the System Config tab asks about its unwritten edit, it is still the tab shown.
        int shownWhileAsking = -1;
        a.h.messages.onShow = [&] { shownWhileAsking = sheet.Tabs()->currentIndex(); };
        a.h.messages.answers = {MessageBoxes::Answer::Cancel};
        sheet.Tabs()->setCurrentIndex(kRadioTab);
        QCOMPARE(shownWhileAsking, kSystemTab);
        QCOMPARE(sheet.Tabs()->currentIndex(), kSystemTab);
        // No drops the edit, and only then does the Radio Config tab come up.
        shownWhileAsking = -1;
        a.h.messages.answers = {MessageBoxes::Answer::No};
        sheet.Tabs()->setCurrentIndex(kRadioTab);
        QCOMPARE(shownWhileAsking, kSystemTab);
        QCOMPARE(sheet.Tabs()->currentIndex(), kRadioTab);
        QCOMPARE(a.h.messages.shown.size(), size_t{2});
        a.h.messages.onShow = {};
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::SheetCooperationTest)
#include "SheetCooperationTest.moc"
