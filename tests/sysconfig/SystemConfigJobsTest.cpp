#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/device/IoClientPort.h"
#include "sysconfig/SettingsText.h"
#include "sysconfig/SystemConfigJobs.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using test::SimulatedDevice;
namespace jobs = sysconfig;

// A folder of its own for each test's backups.
class TempFolder {
public:
    TempFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(testing::TempDir()) /
                ("sysconfig-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string Path() const { return path_.string(); }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (fs::exists(path_))
            for (const auto& entry : fs::directory_iterator(path_))
                files.push_back(entry.path().string());
        return files;
    }

private:
    fs::path path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tab over a simulated device.
struct Harness {
    explicit Harness(SimulatedDevice& sim, const std::string& backups = {})
        : sim(sim), context{sim.Model(), tabStatus, sim.messages, nullptr, backups} {}

    SimulatedDevice& sim;
    test::FakeStatusLine tabStatus;
    SystemConfigTab tab;
    SystemConfigContext context;

    SystemConfigModel& Page() { return tab.Shown(); }
    std::vector<std::string> Messages() const { return sim.messages.Texts(); }
};

const sim::IoClientConfig& StoredIo(SimulatedDevice& sim) {
    return dynamic_cast<const sim::StoredIoClient&>(*sim.Device().IoClient()).Settings();
}

// Device commands that change the device.
bool WroteAnything(SimulatedDevice& sim, size_t from) {
    for (const auto& f : sim.Wire().Frames(from))
        if (f.code == 0x01 || f.code == 0x08 || f.code == 0x09 || f.code == 0x0A ||
            f.code == 0x0D || f.code == 0x0F || (f.code == 0x00 && f.payload.at(0) == 0xC1))
            return true;
    return false;
}

TEST(SystemConfigJobs, EachFamilyReadsWritesCancelsAndRefusesBadValues) {
    for (int family = 1; family <= 4; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        SimulatedDevice sim(config);
        TempFolder backups;
        Harness h(sim, backups.Path());

        // Read: the tab goes to the device's family and shows the simulator's values.
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0) << testing::PrintToString(h.Messages());
        EXPECT_TRUE(h.Messages().empty()) << testing::PrintToString(h.Messages());
        ASSERT_EQ(h.tab.CurrentFamily(), family - 1);
        SystemConfigModel& page = h.Page();
        EXPECT_EQ(page.routing, config.routing);
        EXPECT_EQ(page.snoop, 1);
        EXPECT_EQ(page.portType, config.portType);
        EXPECT_EQ(page.maintBaud, 3);
        EXPECT_EQ(page.partNumber, config.partNumber);
        EXPECT_EQ(page.revision, config.revision);
        EXPECT_EQ(page.sleepTenths, config.batterySleep);
        EXPECT_EQ(page.wakeTenths, config.batteryWake);
        if (family == 3) {
            EXPECT_EQ(page.address.Text(), std::to_string(config.io.address));
            EXPECT_EQ(page.modbusBaud, config.io.baudCode);
            EXPECT_EQ(page.ioRevision, config.io.revisionText);
            EXPECT_EQ(page.eepromWrites, std::to_string(config.io.eepromWriteCount));
        }
        EXPECT_EQ(h.tabStatus.shown.front(), jobs::kReadInProgressTab);
        EXPECT_EQ(h.tabStatus.Last(), jobs::kReadComplete);

        // A changed setting is written and the simulator holds it.
        if (family == 1) {
            page.routing = 6;
            page.portType = 1;
            page.snoop = 0;
        } else {
            page.StepRouting(+1);
            page.StepSleep(-5);
            page.StepWake(+11);
        }
        if (family == 3) {
            page.address.SetText("17");
            page.hostTimeout.SetText("300");
            page.units = 1;
            page.modbusBaud = 4;
            page.ChooseMode(0);
            page.ChooseDataBits(0);  // 7 data bits, even parity
        }
        ASSERT_EQ(jobs::WriteTab(h.context, h.tab), 0) << testing::PrintToString(h.Messages());
        EXPECT_TRUE(h.Messages().empty()) << testing::PrintToString(h.Messages());
        const auto& micro = sim.Device().Micro();
        if (family == 1) {
            EXPECT_EQ(micro.Routing(), 6);
            EXPECT_EQ(micro.PortType(), 1);
            EXPECT_FALSE(micro.Snoop());
        } else {
            EXPECT_EQ(micro.Routing(), config.routing + 1);
            EXPECT_EQ(micro.BatterySleep(), config.batterySleep - 5);
            EXPECT_EQ(micro.BatteryWake(), config.batteryWake + 11);
        }
        if (family == 3) {
            const sim::IoClientConfig& io = StoredIo(sim);
            EXPECT_EQ(io.address, 17);
            EXPECT_EQ(io.hostTimeout, 300);
            EXPECT_EQ(io.optionA & 1, 1);
            EXPECT_EQ(io.baudCode, 4);
            EXPECT_EQ(io.dataBits, 0);
            EXPECT_EQ(io.parity, 1);
            // The maintenance port follows the Modbus rate, and so does the radio.
            EXPECT_EQ(sim.Device().MaintBaud(), 19200u);
            EXPECT_EQ(sim.Model().GetPort().GetBaudRate(), 19200);
            EXPECT_EQ(sim.RadioEeprom()[0x42], 0xF4);
            EXPECT_EQ(sim.RadioEeprom()[0x6F], 0xFF);  // 7E1 is a 9-bit character
        }
        EXPECT_EQ(sim.status.Last(), "Connected on " + sim.PortName() + " at " +
                                         std::to_string(sim.Model().GetPort().GetBaudRate()) +
                                         " baud");

        // The settings as read before the write were kept.
        const auto files = backups.Files();
        ASSERT_EQ(files.size(), 1u);
        const std::string backup = ReadAll(files[0]);
        EXPECT_NE(backup.find("\nroutingSwitch=" + std::to_string(config.routing) + "  ; "),
                  std::string::npos)
            << backup;
        EXPECT_EQ(fs::path(files[0]).filename().string().rfind(
                      "system-" + std::to_string(family) + "-", 0),
                  0u);

        // Cancel puts the device's values back on the page.
        const int written = page.routing;
        page.routing = 0;
        page.sleepTenths = 1;
        EXPECT_TRUE(page.IsEdited(sim.Model()));
        EXPECT_EQ(jobs::ResetValues(page, sim.Model(), nullptr), 0);
        EXPECT_EQ(page.routing, written);
        EXPECT_FALSE(page.IsEdited(sim.Model()));

        // The settings text of a saved .cfg loads back into the same values.
        const std::string text = SaveSystemText(page);
        EXPECT_EQ(text.empty(), family == 1);
        if (family != 1) {
            SystemConfigModel loaded(family - 1);
            loaded.ShowValues(DeviceRecord(RadioKey{}));
            // The text carries no Modbus rate: the page's stays.
            loaded.modbusBaud = page.modbusBaud;
            LoadSystemText(text, loaded, sim.messages);
            EXPECT_EQ(loaded.maintBaud, page.maintBaud);
            EXPECT_EQ(loaded.sleepTenths, page.sleepTenths);
            EXPECT_EQ(loaded.wakeTenths, page.wakeTenths);
            EXPECT_EQ(loaded.address.Text(), page.address.Text());
            EXPECT_EQ(loaded.hostTimeout.Text(), page.hostTimeout.Text());
            EXPECT_EQ(loaded.dataBits, page.dataBits);
            EXPECT_EQ(loaded.parity, page.parity);
            EXPECT_EQ(loaded.units, page.units);
            EXPECT_EQ(loaded.modbusMode, page.modbusMode);
            EXPECT_EQ(SaveSystemText(loaded), text);
        }

        // A fresh read shows what the simulator holds (and, reading the routing switch, turns
        // snoop on again).
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        EXPECT_EQ(page.routing, written);
        if (family == 3) {
            EXPECT_EQ(page.hostTimeout.Text(), "300");
        }

        // A value out of range is never written.
        if (family == 1)
            page.routing = 8;
        else if (family == 3)
            page.hostTimeout.SetText("70000");
        else
            page.sleepTenths = page.wakeTenths;
        const size_t mark = sim.Mark();
        EXPECT_EQ(jobs::WriteTab(h.context, h.tab), jobs::kResultInvalidEntries);
        ASSERT_EQ(h.Messages().size(), 1u);
        EXPECT_EQ(h.Messages()[0].rfind(std::string(jobs::kEntriesInvalid) + "\n\n", 0), 0u)
            << h.Messages()[0];
        EXPECT_FALSE(WroteAnything(sim, mark));
        EXPECT_EQ(micro.Routing(), written);
        sim.messages.shown.clear();
    }
}

TEST(SystemConfigJobs, ParityModeOfTheRadioFollowsTheCharacterLength) {
    SimulatedDevice sim(3);
    Harness h(sim);
    ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
    ASSERT_EQ(sim.RadioEeprom()[0x6F], 0xFF);
    // 8 data bits, even parity, one stop bit: ten bits, parity mode on.
    h.Page().parity = 1;
    ASSERT_EQ(jobs::WriteTab(h.context, h.tab), 0) << testing::PrintToString(h.Messages());
    EXPECT_EQ(sim.RadioEeprom()[0x6F], 0xE3);
    EXPECT_EQ(sim.Model().RadioImageBytes()[0x6F], 0xE3);
    h.Page().parity = 0;
    ASSERT_EQ(jobs::WriteTab(h.context, h.tab), 0);
    EXPECT_EQ(sim.RadioEeprom()[0x6F], 0xFF);
}

TEST(SystemConfigJobs, IoClientFirmwareCases) {
    {
        // Microcontroller firmware below 2 with newer coprocessor firmware: the explanation, and
        // the read goes on with what was read over Modbus.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.revision = "1.40";
        test::SimulatedDeviceOptions options;
        sim::CoprocConfig coproc;
        coproc.firmware = sim::CoprocFirmware::Older;
        coproc.address = 7;
        coproc.revisionText = "7730617-006";
        options.coprocessor = coproc;
        SimulatedDevice sim(config, options);
        Harness h(sim);
        EXPECT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        ASSERT_EQ(h.Messages(), std::vector<std::string>{jobs::kIncompatibleFirmware});
        EXPECT_EQ(sim.messages.shown[0].icon, MessageBoxes::Icon::Error);
        EXPECT_EQ(sim.Model().GetIoRevisionNumber(), 6);
        EXPECT_EQ(h.Page().ioRevision.rfind("7730617", 0), 0u);  // read over Modbus
        EXPECT_EQ(h.Page().address.Text(), "7");
        EXPECT_FALSE(sim.Device().InPassThrough());
    }
    {
        // Older coprocessor firmware on a current microcontroller: read over Modbus, no message.
        test::SimulatedDeviceOptions options;
        sim::CoprocConfig coproc;
        coproc.firmware = sim::CoprocFirmware::Older;
        coproc.revisionText = "7730617-005";
        coproc.optionWord = 0x0001;
        options.coprocessor = coproc;
        SimulatedDevice sim(sim::DefaultDeviceConfig(3), options);
        Harness h(sim);
        EXPECT_EQ(jobs::ReadTab(h.context, h.tab), 0) << testing::PrintToString(h.Messages());
        EXPECT_TRUE(h.Messages().empty());
        EXPECT_EQ(sim.Model().GetIoRevisionNumber(), 5);
        EXPECT_TRUE(h.Page().extendedIo);
        EXPECT_EQ(h.Page().units, 1);
    }
    {
        // A coprocessor that does not answer: the long message alone, which names it.
        SimulatedDevice sim(3);
        sim.Device().AttachIoClient(nullptr);
        Harness h(sim);
        EXPECT_EQ(jobs::ReadTab(h.context, h.tab), 6);
        EXPECT_EQ(h.Messages(), (std::vector<std::string>{jobs::kPicNotResponding}));
    }
    {
        // A device that answers nothing: the message says what went unanswered.
        SimulatedDevice sim(3);
        sim::LineFaults faults;
        faults.silent = true;
        sim.Virtual().Line().SetFaults(faults);
        Harness h(sim);
        EXPECT_NE(jobs::ReadTab(h.context, h.tab), 0);
        EXPECT_EQ(h.Messages(),
                  (std::vector<std::string>{std::string(jobs::kNotRespondingCheckCable) +
                                            "\n\nThe device answered no ping on " + sim.PortName() +
                                            " at any rate before its request for status (0x0B)."}));
    }
    {
        // The coprocessor's boot loader: warned on validation, the page itself still valid. The
        // boot loader reports no Modbus settings, so the record's (8 data bits, two stop bits)
        // do not fit the radio's parity mode.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.io.firmware = sim::IoFirmware::BootLoader;
        SimulatedDevice sim(config);
        Harness h(sim);
        EXPECT_EQ(jobs::ReadTab(h.context, h.tab), 1);
        EXPECT_EQ(h.Messages(), (std::vector<std::string>{SystemConfigModel::kBootLoaderWarning,
                                                          jobs::kInvalidRadioData}));
        EXPECT_EQ(h.Page().ioLabel, "Boot Loader Revision :");
    }
}

TEST(SystemConfigJobs, FailedWritesPutTheDeviceValuesBack) {
    // The I/O client refuses its settings: the read-back finds them unchanged and the write is
    // reported failed, whatever the write sequence itself returned. Also for a firmware whose
    // revision text begins as the boot loader's does: it is firmware, so no boot-loader warning
    // comes with the failure.
    for (const char* revisionText : {"7730617-006", "7730618-006"}) {
        SCOPED_TRACE(revisionText);
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.io.revisionText = revisionText;
        config.refusals[0x0D] = 0xA0;
        SimulatedDevice sim(config);
        Harness h(sim);
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        h.Page().address.SetText("17");
        h.Page().StepRouting(+1);
        h.Page().StepSleep(-3);
        EXPECT_NE(jobs::WriteTab(h.context, h.tab), 0);
        EXPECT_EQ(h.Messages(), std::vector<std::string>{jobs::kWriteFailed});
        EXPECT_EQ(sim.Model().GetModbusAddress(), config.io.address);
        EXPECT_EQ(h.Page().address.Text(), std::to_string(config.io.address));
        EXPECT_EQ(h.Page().routing, config.routing);
        // What the device took of the write is undone.
        EXPECT_EQ(sim.Device().Micro().Routing(), config.routing);
        EXPECT_EQ(sim.Device().Micro().BatterySleep(), config.batterySleep);
        EXPECT_EQ(StoredIo(sim).address, config.io.address);
    }
    {
        // The device changed since it was read.
        SimulatedDevice sim(2);
        Harness h(sim);
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        sim.Model().SetRoutingSwitch(0);
        h.Page().routing = 4;
        const size_t mark = sim.Mark();
        EXPECT_EQ(jobs::WriteTab(h.context, h.tab), 3);
        EXPECT_EQ(h.Messages(), std::vector<std::string>{jobs::kMustReadFirst});
        EXPECT_EQ(sim.messages.shown[0].caption, jobs::kWriteCaption);
        EXPECT_FALSE(WroteAnything(sim, mark));
        EXPECT_EQ(h.Page().routing, 0);  // the page shows the record's values again
    }
    {
        // Writing a family page to a device of another family.
        SimulatedDevice sim(4);
        Harness h(sim);
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        const size_t mark = sim.Mark();
        EXPECT_EQ(jobs::WritePage(h.context, h.tab.Page(1)), 2);
        EXPECT_EQ(h.Messages(), std::vector<std::string>{jobs::kWriteMismatch});
        EXPECT_FALSE(WroteAnything(sim, mark));
    }
    {
        // A backup that cannot be written stops the write.
        SimulatedDevice sim(2);
        TempFolder folder;
        fs::create_directories(fs::path(folder.Path()).parent_path());
        std::ofstream(folder.Path()) << "a file where the folder should be";
        Harness h(sim, folder.Path());
        ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
        h.Page().StepRouting(+1);
        const size_t mark = sim.Mark();
        EXPECT_NE(jobs::WriteTab(h.context, h.tab), 0);
        ASSERT_EQ(h.Messages().size(), 1u);
        EXPECT_EQ(h.Messages()[0].rfind(jobs::kBackupFailed, 0), 0u);
        EXPECT_FALSE(WroteAnything(sim, mark));
        fs::remove(folder.Path());
    }
}

TEST(SystemConfigJobs, CopyConfigAndLeavingThePage) {
    SimulatedDevice sim(1);
    Harness h(sim);
    ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
    SystemConfigModel& page = h.Page();

    page.routing = 6;
    EXPECT_EQ(jobs::CopyConfigWrite(h.context, page), 0);
    EXPECT_EQ(sim.Device().Micro().Routing(), 6);

    // An invalid page is refused and shows the record's values again.
    page.routing = 9;
    const size_t mark = sim.Mark();
    EXPECT_EQ(jobs::CopyConfigWrite(h.context, page), jobs::kResultInvalidEntries);
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{std::string(jobs::kCopyEntriesInvalid) +
                                       "\n\nRouting Matrix has no valid selection (9)"});
    EXPECT_EQ(page.routing, 6);
    EXPECT_FALSE(WroteAnything(sim, mark));
    sim.messages.shown.clear();

    // Leaving with an unwritten snoop change asks; No discards it, Cancel stays.
    page.snoop = page.snoop ? 0 : 1;
    sim.messages.answers = {MessageBoxes::Answer::Cancel, MessageBoxes::Answer::No};
    EXPECT_FALSE(jobs::LeavePage(h.context, page));
    EXPECT_TRUE(jobs::LeavePage(h.context, page));
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string>{jobs::kUnwrittenEdits, jobs::kUnwrittenEdits}));
    EXPECT_EQ(page.snoop, sim.Model().GetSnoop());
    EXPECT_TRUE(jobs::LeavePage(h.context, page));  // nothing edited: no question
    EXPECT_EQ(h.Messages().size(), 2u);
}

TEST(SystemConfigJobs, TheTabFollowsTheDevicesFamily) {
    SimulatedDevice sim(2);
    Harness h(sim);
    jobs::InitPages(h.context, h.tab);
    EXPECT_EQ(sim.Wire().breaks, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(h.tab.CurrentFamily(), 3);

    ASSERT_EQ(jobs::ReadTab(h.context, h.tab), 0);
    EXPECT_EQ(h.tab.CurrentFamily(), 1);
    EXPECT_EQ(h.tab.PictureNumber(), 200);  // routing 2 of the barrier client
    h.tab.SetRestricted(true);
    EXPECT_EQ(h.tab.PictureNumber(), 219);

    // An unwritten edit keeps the page when the user cancels; without edits the page changes
    // and the record's family follows it.
    h.Page().StepRouting(+1);
    sim.messages.answers = {MessageBoxes::Answer::Cancel};
    EXPECT_FALSE(jobs::SwitchFamilyPage(h.context, h.tab, 0));
    EXPECT_EQ(h.tab.CurrentFamily(), 1);
    jobs::ResetValues(h.Page(), sim.Model(), nullptr);
    EXPECT_TRUE(jobs::SwitchFamilyPage(h.context, h.tab, 0));
    EXPECT_EQ(h.tab.CurrentFamily(), 0);
    EXPECT_EQ(sim.Model().GetFamilyIndex(), 0);

    // The next status read brings the tab back to the device's family.
    ASSERT_EQ(jobs::CheckDevice(h.context, h.tab), 0);
    EXPECT_EQ(h.tab.CurrentFamily(), 1);
    EXPECT_EQ(h.Page().routing, sim.Device().Micro().Routing());
    sim.Model().SetFamilyIndex(3);
    jobs::ActivateTab(h.tab, sim.Model());
    EXPECT_EQ(h.tab.CurrentFamily(), 3);
}

}  // namespace
}  // namespace kestrune
