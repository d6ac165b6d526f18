// The connection manager against simulated devices on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "device/CISMDevice.h"
#include "device/ConnectionManager.h"
#include "sim/SimTransport.h"
#include "sim/bsl/Msp430Chip.h"
#include "sim/device/Device.h"

namespace kestrune {
namespace {

class RecordingStatus final : public StatusLine {
public:
    void SetStatus(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> Trying() const {
        std::vector<std::string> lines;
        std::copy_if(shown.begin(), shown.end(), std::back_inserter(lines),
                     [](const std::string& s) { return s.rfind("Connecting - Trying", 0) == 0; });
        return lines;
    }
    std::vector<std::string> shown;
};

class RecordingMessages final : public MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string&, Buttons, Icon) override {
        shown.push_back(text);
        return Answer::Ok;
    }
    std::vector<std::string> shown;
};

class RecordingPages final : public SheetHooks, public ConsoleHooks, public SystemConfigHooks {
public:
    SystemConfigHooks* SystemConfig() override { return this; }
    ConsoleHooks* Console() override { return this; }
    bool IsConsoleActive() override { return consoleActive; }
    void EnterBackgroundLogMode() override { calls.push_back("background"); }
    void RestoreLogSettings() override { calls.push_back("restore"); }
    int ReadDevice() override {
        calls.push_back("read");
        if (onRead)
            onRead();
        return 0;
    }
    int WriteDevice() override { return 0; }
    int ShownFamilyIndex() const override { return 0; }
    void SetStatusText(const std::string&) override {}
    void FillPortCombo(const std::string& current) override { calls.push_back("fill " + current); }
    bool consoleActive = false;
    std::vector<std::string> calls;
    std::function<void()> onRead;
};

// The chip, and which bytes its firmware heard.
class Spy final : public sim::SerialPeer {
public:
    explicit Spy(const sim::DeviceConfig& config) : chip(config) {}
    LineSettings UartSettings() const override { return chip.UartSettings(); }
    void OnCharacter(uint8_t c, uint64_t atUs, sim::ByteSink& out) override {
        if (chip.GetMode() == sim::Msp430Chip::Mode::Firmware) {
            firmwareHeard.push_back(c);
            if (firstFirmwareByteUs == 0)
                firstFirmwareByteUs = atUs;
        }
        chip.OnCharacter(c, atUs, out);
    }
    void OnBreak(bool on, uint64_t atUs, sim::ByteSink& out) override {
        chip.OnBreak(on, atUs, out);
    }
    void AdvanceTo(uint64_t nowUs, sim::ByteSink& out) override { chip.AdvanceTo(nowUs, out); }
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, sim::ByteSink& out) override {
        // A cable that has gone carries no line changes either (as across the network port).
        if (!(line && line->Dropped()))
            chip.OnModemLines(dtr, rts, atUs, out);
    }
    uint64_t NextWakeUs() const override { return chip.NextWakeUs(); }

    sim::Msp430Chip chip;
    const sim::SimLine* line = nullptr;  // set: DTR and RTS do not cross it once dropped
    std::vector<uint8_t> firmwareHeard;
    uint64_t firstFirmwareByteUs = 0;
};

struct Site {
    // A simulated device served as "sim:NAME"; PortOf gives its port name.
    Spy& AddDevice(const std::string& name, uint32_t maintBaud = 9600) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.maintBaud = maintBaud;
        return AddDevice(name, config);
    }
    Spy& AddDevice(const std::string& name, const sim::DeviceConfig& config) {
        spies.push_back(std::make_unique<Spy>(config));
        devices.push_back(std::make_unique<sim::VirtualDevice>(*spies.back(), &clock, name));
        return *spies.back();
    }
    std::string PortOf(size_t index) const { return devices[index]->PortName() + ":"; }

    CISMDevice& Device() {
        if (!device)
            device =
                std::make_unique<CISMDevice>(DeviceServices{clock, profile, status, messages, {}});
        return *device;
    }
    ConnectionManager Manager(SheetHooks* pages = nullptr) {
        return ConnectionManager(Device(), pages, [this] {
            ++listed;
            return ports;
        });
    }
    bool Has(const char* key) const { return profile.Contains("Settings", key); }
    std::string Get(const char* key) const { return profile.GetProfileString("Settings", key, ""); }

    VirtualClock clock;
    std::vector<std::unique_ptr<Spy>> spies;
    std::vector<std::unique_ptr<sim::VirtualDevice>> devices;
    MemoryProfile profile;
    RecordingStatus status;
    RecordingMessages messages;
    std::vector<std::string> ports;
    int listed = 0;
    std::unique_ptr<CISMDevice> device;
};

TEST(Connect, StoredPortAnsweringCostsPingsOnlyAndWritesNothing) {
    Site site;
    Spy& spy = site.AddDevice("stored");
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    RecordingPages pages;
    pages.consoleActive = true;
    // While the device found is read, the line says so: its status reads do not claim
    // "Connected" before the read has ended.
    std::vector<std::string> duringRead;
    size_t heardBeforeRead = 0;
    pages.onRead = [&] {
        heardBeforeRead = spy.firmwareHeard.size();
        ASSERT_EQ(site.Device().ReadStatus(), 0);
        duringRead = site.status.shown;
    };
    ConnectionManager manager = site.Manager(&pages);
    ASSERT_TRUE(manager.Connect());
    ASSERT_FALSE(duringRead.empty());
    EXPECT_EQ(duringRead.back(), ReadingText(site.PortOf(0), 9600));

    EXPECT_EQ(site.status.Trying(),
              std::vector<std::string>{"Connecting - Trying " + site.PortOf(0) + " at 9600 baud"});
    EXPECT_EQ(site.status.shown.back(), "Connected on " + site.PortOf(0) + " at 9600 baud");
    EXPECT_FALSE(site.Has("CommSettings"));
    EXPECT_FALSE(site.Has("AutoPort"));
    EXPECT_EQ(site.Get("Port"), site.PortOf(0));
    EXPECT_EQ(site.listed, 0);
    // The search itself (up to the read, which asks for the status here) sent pings only.
    ASSERT_NE(heardBeforeRead, 0u);
    EXPECT_TRUE(std::all_of(spy.firmwareHeard.begin(),
                            spy.firmwareHeard.begin() + static_cast<long>(heardBeforeRead),
                            [](uint8_t b) { return b == 0x80; }));
    EXPECT_EQ(pages.calls, (std::vector<std::string>{"background", "read", "fill " + site.PortOf(0),
                                                     "restore"}));
    EXPECT_TRUE(site.messages.shown.empty());

    // Later runs skip the boot loader check: the port is open.
    const size_t starts = spy.chip.FirmwareStarts();
    ASSERT_TRUE(manager.Connect());
    EXPECT_EQ(spy.chip.FirmwareStarts(), starts);
}

TEST(Connect, DeviceMovedTo38400IsFoundRateByRate) {
    Site site;
    site.AddDevice("moved", 38400);
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    site.profile.WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
    site.profile.WriteProfileInt("Settings", "AutoPort", 1);
    ASSERT_TRUE(site.Manager().Connect());
    const std::string p = site.PortOf(0);
    EXPECT_EQ(site.status.Trying(),
              (std::vector<std::string>{"Connecting - Trying " + p + " at 9600 baud",
                                        "Connecting - Trying " + p + " at 9600 baud",
                                        "Connecting - Trying " + p + " at 19200 baud",
                                        "Connecting - Trying " + p + " at 38400 baud"}));
    EXPECT_EQ(site.Get("CommSettings"), "1 38400 8 0 0");
    EXPECT_EQ(site.Get("Port"), p);
    EXPECT_EQ(site.status.shown.back(), "Connected on " + p + " at 38400 baud");
    EXPECT_EQ(site.listed, 0);
}

TEST(Connect, AutoPortZeroTriesTheStoredPortOnly) {
    Site site;
    site.AddDevice("elsewhere");
    site.ports = {site.PortOf(0)};
    site.profile.WriteProfileString("Settings", "Port", "sim:unplugged:");
    site.profile.WriteProfileInt("Settings", "AutoPort", 0);
    EXPECT_FALSE(site.Manager().Connect());
    EXPECT_EQ(site.listed, 0);
    EXPECT_EQ(site.messages.shown,
              std::vector<std::string>{"Cannot open port = sim:unplugged:\nport not found: no "
                                       "simulated device named unplugged"});
    EXPECT_EQ(site.status.shown.back(), "ERROR-device not detected");
    EXPECT_EQ(site.Device().GetPort().GetPortName(), "sim:unplugged:");
    EXPECT_EQ(site.profile.GetProfileInt("Settings", "AutoPort", 999), 0);
}

// A port that will not open is named with the reason the system gave, as the command-line tool
// reports it: in use, access denied with what to do about it (on Linux: the "dialout" group),
// no such port.
TEST(Connect, PortThatWillNotOpenSaysWhy) {
    const std::vector<std::tuple<OpenError, std::string, std::string>> cases = {
        {OpenError::Denied,
         "/dev/ttyS0: Permission denied (a user must be in the \"dialout\" group ...)",
         "Cannot open port = COM1\naccess denied: /dev/ttyS0: Permission denied (a user must be "
         "in the \"dialout\" group ...)"},
        {OpenError::Busy, "/dev/ttyS0: in use by another program",
         "Cannot open port = COM1\nport in use by another program: /dev/ttyS0: in use by another "
         "program"},
        {OpenError::NotFound, "/dev/ttyS0: No such file or directory",
         "Cannot open port = COM1\nport not found: /dev/ttyS0: No such file or directory"},
    };
    for (const auto& [error, reason, message] : cases) {
        Site site;
        site.profile.WriteProfileString("Settings", "Port", "COM1");
        site.profile.WriteProfileInt("Settings", "AutoPort", 0);
        TransportOpener opener = [error = error, reason = reason](const std::string&) {
            return OpenOutcome{nullptr, error, reason};
        };
        site.device = std::make_unique<CISMDevice>(
            DeviceServices{site.clock, site.profile, site.status, site.messages, opener});
        EXPECT_FALSE(site.Manager().Connect());
        EXPECT_EQ(site.messages.shown, std::vector<std::string>{message});
    }
}

TEST(Connect, FirstRunSearchesOtherPortsAndRemembersTheWinner) {
    Site site;
    // An erased chip: the boot loader check restarts it into nothing.
    site.AddDevice("erased").chip.Memory().MassErase();
    site.AddDevice("com12");
    // The profile names a port that is listed too; it is tried once, not again in the list.
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    site.ports = {site.PortOf(0), site.PortOf(1)};
    ASSERT_TRUE(site.Manager().Connect());
    EXPECT_EQ(site.profile.GetProfileInt("Settings", "AutoPort", 999), 1);
    EXPECT_EQ(site.Get("Port"), site.PortOf(1));
    EXPECT_EQ(site.Get("CommSettings"), "12 9600 8 0 0");
    const auto trying = site.status.Trying();
    EXPECT_EQ(std::count_if(trying.begin(), trying.end(),
                            [&](const std::string& s) {
                                return s.find(site.PortOf(0)) != std::string::npos;
                            }),
              1 + 8);
    EXPECT_EQ(site.listed, 1);
}

TEST(Connect, DeviceHaltedInItsBootLoaderIsRestarted) {
    Site site;
    Spy& spy = site.AddDevice("halted");
    {
        // A load that failed half-way left the chip in its boot loader.
        auto port = site.devices[0]->Open().transport;
        MSP_BootLoader loader(site.clock);
        loader.SetPortHandle(port.get());
        loader.ResetDevice(true);
        port->Close();
    }
    ASSERT_EQ(spy.chip.GetMode(), sim::Msp430Chip::Mode::BootLoader);
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    site.profile.WriteProfileInt("Settings", "AutoPort", 0);

    const uint64_t start = site.clock.NowUs();
    ConnectionManager manager = site.Manager();
    ASSERT_TRUE(manager.Connect());
    EXPECT_TRUE(manager.FoundInBootLoader());
    EXPECT_EQ(spy.chip.GetMode(), sim::Msp430Chip::Mode::Firmware);
    // The first ping comes after the 4000 ms the firmware gets to start.
    EXPECT_GE(spy.firstFirmwareByteUs - start, 4'000'000u);
    EXPECT_EQ(site.status.Trying().size(), 1u);
}

// The check drives a running device into its boot loader to see whether it waits there; a
// line that goes during the check must not leave it halted (its radio link down) and unfound.
TEST(Connect, ALineLostDuringTheBootLoaderCheckLeavesTheFirmwareRunning) {
    // 1: the sync character, 2: the loader's acknowledgement, 3: the probe for the firmware.
    for (uint64_t dropAfter : {1u, 2u, 3u}) {
        SCOPED_TRACE(dropAfter);
        Site site;
        Spy& spy = site.AddDevice("dropped");
        sim::LineFaults faults;
        faults.dropAfter = dropAfter;
        site.devices[0]->Line().SetFaults(faults);
        spy.line = &site.devices[0]->Line();
        site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
        site.profile.WriteProfileInt("Settings", "AutoPort", 0);

        ConnectionManager manager = site.Manager();
        EXPECT_TRUE(manager.Connect());
        EXPECT_EQ(spy.chip.GetMode(), sim::Msp430Chip::Mode::Firmware);
        EXPECT_EQ(site.status.shown.back(), "Connected on " + site.PortOf(0) + " at 9600 baud");
    }
}

// A device keeps what was written to it: the settings and the radio's EEPROM read back
// unchanged after the next start's check has reset it through its boot-loader pins.
TEST(Connect, WrittenSettingsOutliveTheResetOfTheNextStart) {
    Site site;
    Spy& spy = site.AddDevice("kept", sim::DefaultDeviceConfig(3));
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    site.profile.WriteProfileInt("Settings", "AutoPort", 0);
    ASSERT_TRUE(site.Manager().Connect());
    CISMDevice& d = site.Device();
    ASSERT_EQ(d.ReadDeviceInfo(), 0);
    ASSERT_EQ(d.ReadRadioImage(), 0);
    d.SetRoutingSwitch(3);
    d.SetBatterySleep(103);
    d.SetBatteryWake(107);
    d.SetModbusAddress(17);
    d.SetHostTimeout(600);
    ASSERT_EQ(d.WriteDeviceConfig(), 0);
    RadioBytes image = d.RadioImageBytes();
    image[0x40] = 5;   // RF Channel
    image[0x76] = 42;  // Network ID
    d.MergeRadioImage(image);
    ASSERT_EQ(d.WriteRadioImage(), 0);
    const SFamilySlot written = d.Slot();
    const RadioBytes writtenImage = d.RadioImageBytes();
    d.GetPort().Close();

    // The program starts again: its check resets the device before it looks for it.
    site.device.reset();
    const int starts = spy.chip.FirmwareStarts();
    ASSERT_TRUE(site.Manager().Connect());
    ASSERT_EQ(spy.chip.FirmwareStarts(), starts + 1);
    CISMDevice& again = site.Device();
    ASSERT_EQ(again.ReadDeviceInfo(), 0);
    ASSERT_EQ(again.ReadRadioImage(), 0);
    const SFamilySlot& read = again.Slot();
    EXPECT_EQ(read.routingSwitch, 3);
    EXPECT_EQ(read.batterySleep, 103);
    EXPECT_EQ(read.batteryWake, 107);
    EXPECT_EQ(read.modbusAddress, 17);
    EXPECT_EQ(read.hostTimeout, 600);
    EXPECT_EQ(read.snoop, written.snoop);
    EXPECT_EQ(again.RadioImageBytes(), writtenImage);
}

TEST(Connect, ADeviceLeftInPassThroughIsFoundAfterOneBreak) {
    Site site;
    Spy& spy = site.AddDevice("passing");
    site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
    // An override program started a pass-through to the radio with a long silence time-out
    // (255 x 0.56 s) and died.
    CISMDevice& device = site.Device();
    ASSERT_EQ(device.GetPort().Open(false), 0);
    ASSERT_EQ(device.StartPassThrough(255, 3, 1, 1), 0);
    site.devices[0]->Line().AdvanceTo(site.clock.NowUs());
    ASSERT_NE(spy.chip.Firmware(), nullptr);
    ASSERT_TRUE(spy.chip.Firmware()->InPassThrough());

    const uint64_t startUs = site.clock.NowUs();
    ASSERT_TRUE(site.Manager().Connect());
    EXPECT_EQ(spy.chip.Firmware()->LastPassThroughExit(), sim::Device::PassThroughExit::Break);
    EXPECT_LT(site.clock.NowUs() - startUs, 5'000'000u);  // long before the time-out
    EXPECT_TRUE(site.messages.shown.empty());
}

TEST(Connect, UnusableStoredSettingsAreIgnoredAndRepaired) {
    for (const char* stored :
         {"1 0 8 0 0", "1 9600 9 0 0", "1 9600 8 7 0", "1 9600 8 0 1", "1 9600", "fast"}) {
        SCOPED_TRACE(stored);
        Site site;
        site.AddDevice("device");
        site.profile.WriteProfileString("Settings", "Port", site.PortOf(0));
        site.profile.WriteProfileString("Settings", "CommSettings", stored);
        site.profile.WriteProfileInt("Settings", "AutoPort", 0);
        ASSERT_TRUE(site.Manager().Connect());
        // Said once, naming what was stored.
        ASSERT_EQ(site.messages.shown.size(), 1u);
        EXPECT_NE(site.messages.shown[0].find(std::string("\"") + stored + "\" are not used"),
                  std::string::npos);
        EXPECT_EQ(site.Get("CommSettings"), "1 9600 8 0 0");
        EXPECT_EQ(site.status.shown.back(), "Connected on " + site.PortOf(0) + " at 9600 baud");
    }
}

TEST(Connect, PortNumberIsTheNumberThePortNameEndsWith) {
    const std::pair<const char*, int> cases[] = {
        {"COM12:", 12},  {"COM12", 12},    {"COM1:", 1}, {"ttyUSB3", 3},
        {"sim:dev:", 1}, {"/dev/ttyS", 1}, {"", 1},      {"COM99999999999:", 1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PortNumberOf(name), number) << name;
}

}  // namespace
}  // namespace kestrune
