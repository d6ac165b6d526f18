// Writes of the Radio Config and System Config tabs that must not hurt a device: each case sets
// up a simulated device (in process, on the virtual clock), reads it as the tabs do, makes one
// attempt, and checks what went on the line, what the device holds afterwards and what the
// user was told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "radio/RadioConfigFile.h"
#include "radio/RadioConfigJobs.h"
#include "sim/device/IoClientPort.h"
#include "sysconfig/SettingsText.h"
#include "sysconfig/SystemConfigJobs.h"
#include "tests/device/support/SimulatedDevice.h"
#include "tests/radio/ScratchDir.h"

namespace kestrune::radio {
namespace {

using test::SimulatedDevice;

// Both tabs over one simulated device, joined as the program joins them: the radio tab's
// system half and Read are the System Config tab's.
struct Bench : SystemSettingsPart, SystemDeviceRead {
    Bench(const sim::DeviceConfig& config, const test::SimulatedDeviceOptions& options)
        : sim(config, options),
          context{sim.Model(), tabStatus, sim.messages, nullptr, (dir / "system").string()},
          form(sim.Model()),
          jobs(sim.Model(), form, *this, RadioBackups(dir / "backups")) {
        jobs.SetSystemRead(this);
    }

    SystemConfigModel& Page() override { return tab.Shown(); }
    int CheckDevice() override { return sysconfig::CheckDevice(context, tab); }
    int ReadDevice() override { return sysconfig::ReadPage(context, tab.Shown()); }

    int WriteRadio() { return jobs.WriteToRadio(status, sim.messages); }
    int WriteSystem() { return sysconfig::WriteTab(context, tab); }
    // A .cfg file of the device as read, changed by edit, loaded into the radio tab.
    int Load(const std::function<void(RadioBytes&, std::string&)>& edit) {
        RadioBytes image = sim.Model().RadioImageBytes();
        std::string system = FormatSystemSettings(sim.Model());
        edit(image, system);
        const std::filesystem::path path = dir / "file.cfg";
        std::ofstream(path, std::ios::binary) << FormatConfigFile(image, system);
        return jobs.LoadConfigFile(path, sim.messages);
    }
    std::vector<std::filesystem::path> Files(const char* folder) const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(dir / folder))
            for (const auto& e : std::filesystem::directory_iterator(dir / folder))
                files.push_back(e.path().filename());
        return files;
    }
    const sim::IoClientConfig& StoredIo() {
        return dynamic_cast<const sim::StoredIoClient&>(*sim.Device().IoClient()).Settings();
    }

    test::ScratchDir dir;
    SimulatedDevice sim;
    test::FakeStatusLine status, tabStatus;
    SystemConfigTab tab;
    SystemConfigContext context;
    RadioConfigForm form;
    RadioConfigJobs jobs;
    // A second device on the same clock, for a radio swapped after the read.
    std::optional<SimulatedDevice> other;
};

// The requests that change the device, in order: command codes in hex, "radio" for a write to
// the radio's EEPROM.
std::string Written(SimulatedDevice& sim, size_t from) {
    std::string out;
    for (const auto& f : sim.Wire().Frames(from)) {
        std::string name;
        if (f.code == 0x00 && !f.payload.empty() && f.payload[0] == 0xC1) {
            name = "radio";
        } else if (f.code == 0x01 || f.code == 0x08 || f.code == 0x09 || f.code == 0x0A ||
                   f.code == 0x0D || f.code == 0x0F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", f.code);
            name = hex;
        } else {
            continue;
        }
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// Replaces the value of one "key=value" line of a settings text.
void Set(std::string& text, const std::string& key, int value) {
    const size_t at = text.find(key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t end = text.find(' ', at);
    text.replace(at, end - at, key + "=" + std::to_string(value));
}

sim::DeviceConfig Family(int family, const std::function<void(sim::DeviceConfig&)>& change = {}) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
    if (change)
        change(config);
    return config;
}

// A family 3 device whose coprocessor runs firmware revision 5 (6-byte settings record, units
// in its Modbus option word).
test::SimulatedDeviceOptions Revision5() {
    test::SimulatedDeviceOptions options;
    sim::CoprocConfig coproc;
    coproc.firmware = sim::CoprocFirmware::Older;
    coproc.revisionText = "7730617-005";
    options.coprocessor = coproc;
    return options;
}

struct Case {
    const char* name;
    sim::DeviceConfig config;
    test::SimulatedDeviceOptions options;
    int readResult;                      // of the read before the attempt
    std::function<int(Bench&)> attempt;  // edits, then the write
    int result;
    std::vector<std::string> messages;  // the beginnings of the messages shown, in order
    std::string written;                // Written() during the attempt
    std::function<void(Bench&)> check;  // the device and the record afterwards
};

const std::string kInvalid = text::kInvalidEntries;

TEST(SafeWrites, EachAttemptLeavesTheDeviceAsItShould) {
    const Case cases[] = {
        {"a radio swapped after a read of invalid data is not written over",
         Family(2,
                [](sim::DeviceConfig& c) {
                    c.radioBytes = {{0x7F, 0xFF}};
                }),  // DE off
         {},
         1,
         [](Bench& b) {
             sim::DeviceConfig config = b.sim.Device().Config();
             config.radioMac = {0x02, 0x4B, 0x53, 0x00, 0x00, 0x02};
             test::SimulatedDeviceOptions options;
             options.openPort = false;
             options.sharedClock = &b.sim.Clock();
             b.other.emplace(config, options);
             b.sim.Model().GetPort().Close();
             b.sim.Model().GetPort().SetPortName(b.other->PortName());
             EXPECT_EQ(b.sim.Model().GetPort().Open(false), 0);
             b.form.Values().Set(id::kRs485De, 1);
             return b.WriteRadio();
         },
         kResultRadioDiffers,
         {text::kMustReadRadio},
         "",
         [](Bench& b) {
             EXPECT_EQ(b.other->RadioEeprom()[0x80 + 5], 0x02);
             EXPECT_EQ(b.other->RadioEeprom()[0x7F], 0xFF);
             EXPECT_TRUE(b.Files("backups").empty());
         }},
        {"an invalid Modbus address is refused and leaves the record as read",
         Family(3),
         {},
         0,
         [](Bench& b) {
             b.tab.Shown().address.SetText("300");
             return b.WriteSystem();
         },
         sysconfig::kResultInvalidEntries,
         {kInvalid + "\n\nAddress 300 is not in 0 - 255"},
         "",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Model().GetModbusAddress(), 192);
             EXPECT_EQ(b.StoredIo().address, 192);
             // Cancel shows the device's value, so Copy Config cannot send a cut one.
             EXPECT_EQ(sysconfig::ResetValues(b.tab.Shown(), b.sim.Model(), nullptr), 0);
             EXPECT_EQ(b.tab.Shown().address.Text(), "192");
             EXPECT_TRUE(b.Files("system").empty());
         }},
        {"the corrected address is then written",
         Family(3),
         {},
         0,
         [](Bench& b) {
             b.tab.Shown().address.SetText("300");
             b.WriteSystem();
             b.tab.Shown().address.SetText("100");
             return b.WriteSystem();
         },
         0,
         {kInvalid},
         "0F 0D 01",
         [](Bench& b) {
             EXPECT_EQ(b.StoredIo().address, 100);
             EXPECT_EQ(b.sim.Model().GetModbusAddress(), 100);
         }},
        {"backups prune only their own files, never the one just made",
         Family(2),
         {},
         0,
         [](Bench& b) {
             std::filesystem::create_directories(b.dir / "backups");
             for (int i = 0; i < 55; ++i) {
                 char name[32];
                 std::snprintf(name, sizeof name, "radio-site%02d.cfg", i);
                 std::ofstream(b.dir / "backups" / name) << "the user's";
             }
             b.form.Values().Set(id::kNetworkId, 0x21);
             return b.WriteRadio();
         },
         0,
         {},
         "radio radio",
         [](Bench& b) {
             EXPECT_EQ(b.sim.RadioEeprom()[0x76], 0x21);
             EXPECT_EQ(b.Files("backups").size(), 56u);
             ASSERT_FALSE(b.jobs.LastBackup().empty());
             EXPECT_TRUE(std::filesystem::exists(b.jobs.LastBackup()));
         }},
        {"a loaded parity the device cannot take stops everything",
         Family(3),
         {},
         0,
         [](Bench& b) {
             EXPECT_EQ(b.Load([](RadioBytes&, std::string& s) { Set(s, "MbParity", 5); }), 0);
             return b.WriteRadio();
         },
         kJobInvalidEntries,
         {kInvalid +
          "\n\nParity Mode is required with the 10-bit Modbus interface\n\nThe system settings "
          "loaded from the file:\nParity has no valid selection (5)"},
         "",
         [](Bench& b) {
             EXPECT_EQ(b.StoredIo().parity, 0);
             EXPECT_TRUE(b.jobs.SysConfigLoaded());
             EXPECT_TRUE(b.Files("backups").empty());
         }},
        {"loaded 8E1 with the radio's Parity Mode off is refused before the thresholds",
         Family(3),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes& image, std::string& s) {
                 Set(s, "MbParity", 1);
                 Set(s, "ScSleep", 100);
                 image[0x6F] = 0xFF;
             });
             return b.WriteRadio();
         },
         kJobInvalidEntries,
         {kInvalid},
         "",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 105);
             EXPECT_EQ(b.StoredIo().parity, 0);
             EXPECT_TRUE(b.form.State().Flagged(id::kParityMode));
         }},
        {"loaded 8E1 with Parity Mode on writes the settings, then the radio",
         Family(3),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes& image, std::string& s) {
                 Set(s, "MbParity", 1);
                 Set(s, "ScSleep", 100);
                 image[0x6F] = 0xE3;
             });
             return b.WriteRadio();
         },
         0,
         {},
         "0F 0D 01 radio radio",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 100);
             EXPECT_EQ(b.StoredIo().parity, 1);
             EXPECT_EQ(b.sim.RadioEeprom()[0x6F], 0xE3);
             EXPECT_FALSE(b.jobs.SysConfigLoaded());
             // The backup holds what the device held, not the file's values.
             const ConfigFileRead backup = ReadConfigFile(b.jobs.LastBackup());
             EXPECT_EQ(backup.contents.image[0x6F], 0xFF);
             EXPECT_NE(backup.contents.systemText.find("ScSleep=105 "), std::string::npos);
             EXPECT_NE(backup.contents.systemText.find("MbParity=0 "), std::string::npos);
         }},
        {"a radio write that fails after the loaded settings puts both back",
         Family(3),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes& image, std::string& s) {
                 Set(s, "MbParity", 1);
                 Set(s, "ScSleep", 100);
                 image[0x6F] = 0xE3;
             });
             // The compare reads the radio twice; the first half of the write goes astray, and
             // so does the one repeat a request without an answer gets.
             b.sim.Wire().SpoilFrame(0x00, 3);
             b.sim.Wire().SpoilFrame(0x00, 3);
             return b.WriteRadio();
         },
         kResultExchangeFailed,
         {text::kWriteFailed},
         // The settings, the settings as they were, the radio's old image.
         "0F 0D 01 0F 0D 01 radio radio",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 105);
             EXPECT_EQ(b.StoredIo().parity, 0);
             EXPECT_EQ(b.sim.RadioEeprom()[0x6F], 0xFF);
             EXPECT_EQ(b.sim.Model().GetModbusParity(), 0);
             EXPECT_TRUE(b.jobs.SysConfigLoaded());
         }},
        {"battery thresholds above 25.5 V are refused, not cut",
         Family(2),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes&, std::string& s) {
                 Set(s, "ScSleep", 300);
                 Set(s, "ScWake", 400);
             });
             EXPECT_EQ(b.tab.Shown().sleepTenths, 300);
             return b.WriteRadio();
         },
         kJobInvalidEntries,
         {kInvalid + "\n\nThe system settings loaded from the file:\nBattery Sleep 30.0 V is "
                     "above the device's 25.5 V\nBattery Wake 40.0 V is above the device's "
                     "25.5 V"},
         "",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 105);
             EXPECT_EQ(b.sim.Device().Micro().BatteryWake(), 109);
         }},
        {"a file's unchanged system settings send nothing to a device refusing 0x0D",
         Family(3, [](sim::DeviceConfig& c) { c.refusals[0x0D] = 0xA0; }),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes& image, std::string&) { image[0x76] = 0x44; });
             return b.WriteRadio();
         },
         0,
         {},
         "radio radio",
         [](Bench& b) { EXPECT_EQ(b.sim.RadioEeprom()[0x76], 0x44); }},
        {"a changed system part the device refuses is undone, and the radio left alone",
         Family(3, [](sim::DeviceConfig& c) { c.refusals[0x0D] = 0xA0; }),
         {},
         0,
         [](Bench& b) {
             b.Load([](RadioBytes& image, std::string& s) {
                 image[0x76] = 0x44;
                 Set(s, "MbAddress", 17);
                 Set(s, "ScSleep", 100);
             });
             return b.WriteRadio();
         },
         // The refused I/O settings end the write (no routing), and the thresholds go back.
         kResultRefusedA0,
         {text::kSystemWriteFailed},
         "0F 0D 0F 0D",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 105);
             EXPECT_EQ(b.StoredIo().address, 192);
             EXPECT_NE(b.sim.RadioEeprom()[0x76], 0x44);
             EXPECT_EQ(b.sim.Model().GetBatterySleep(), 105);
             EXPECT_TRUE(b.jobs.SysConfigLoaded());
         }},
        {"firmware revision 5 is not offered 7 data bits",
         Family(3),
         Revision5(),
         0,
         [](Bench& b) {
             SystemConfigModel& page = b.tab.Shown();
             EXPECT_FALSE(page.DataBitsEnabled());
             page.dataBits = 0;  // as a file could bring it
             page.parity = 1;
             return b.WriteSystem();
         },
         sysconfig::kResultInvalidEntries,
         {kInvalid + "\n\nThe I/O client's firmware (revision 5) runs 8 data bits, no parity "
                     "and one stop bit only"},
         "",
         [](Bench& b) { EXPECT_EQ(b.sim.Model().GetModbusDataBits(), 1); }},
        {"firmware revision 5 takes a new address, read back as sent",
         Family(3),
         Revision5(),
         0,
         [](Bench& b) {
             b.tab.Shown().address.SetText("17");
             b.tab.Shown().sleepTenths = 100;
             return b.WriteSystem();
         },
         0,
         {},
         // The device check reads the old coprocessor through a pass-through (09) and puts the
         // routing back (01); the write then sets the units in its option word the same way.
         "09 01 0F 0D 09 01",
         [](Bench& b) {
             EXPECT_EQ(b.sim.Device().Micro().BatterySleep(), 100);
             EXPECT_EQ(b.sim.Model().GetModbusAddress(), 17);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.config, c.options);
        ASSERT_EQ(b.jobs.ReadFromDevice(b.status, b.sim.messages), c.readResult)
            << testing::PrintToString(b.sim.messages.Texts());
        b.sim.messages.shown.clear();
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(c.attempt(b), c.result) << testing::PrintToString(b.sim.messages.Texts());
        const std::vector<std::string> shown = b.sim.messages.Texts();
        ASSERT_EQ(shown.size(), c.messages.size()) << testing::PrintToString(shown);
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].substr(0, c.messages[i].size()), c.messages[i]) << shown[i];
        EXPECT_EQ(Written(b.sim, mark), c.written);
        c.check(b);
    }
}

}  // namespace
}  // namespace kestrune::radio
