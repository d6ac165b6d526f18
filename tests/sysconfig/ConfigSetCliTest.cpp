// "kestrune config set" against a simulated device served in real time, as the System Config
// tab writes: every value checked first, a backup of the settings as read, the write and its
// read-back, a failed write put back, and on the wireless I/O client the radio following the
// Modbus settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/RadioConfigCommands.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/CliRun.h"
#include "tests/support/ServedDevice.h"
#include "tests/support/TempDir.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::ServedDevice;

// The I/O client's settings record as the device holds it: baud code, data bits, parity,
// mode, stop bits, address.
std::vector<uint8_t> IoSettings(const sim::Device& device) {
    // When there is no I/O client the result is empty, so two Held values from such a device still
    // compare equal on io.
    sim::IoClientPort* client = device.IoClient();
    if (!client)
        return {};
    const auto record = client->ReadSettingsRecord();
    // Only the first six bytes are compared. A record that is missing or shorter than six bytes
    // yields an empty vector.
    return record && record->size() >= 6
               ? std::vector<uint8_t>(record->begin(), record->begin() + 6)
               : std::vector<uint8_t>{};
}

// What a case leaves on the device.
struct Held {
    uint8_t routing, sleep, wake;
    uint32_t maintBaud;
    std::vector<uint8_t> io;
    RadioBytes radio;
    // The defaulted equality compares every field, down to each radio EEPROM byte, so any
    // unexpected change on the device fails the comparison.
    bool operator==(const Held&) const = default;
};

// Only while the device is not served: the server's thread owns it.
Held HeldBy(const sim::Device& d) {
    // Reads the device's own state directly, so the caller must call it before serving starts or
    // after Stop.
    RadioBytes radio{};
    std::copy(d.GetRadio().Eeprom().begin(), d.GetRadio().Eeprom().end(), radio.begin());
    return {d.Micro().Routing(),     d.Micro().BatterySleep(),
            d.Micro().BatteryWake(), d.MaintBaud(),
            IoSettings(d),           radio};
}

struct SetCase {
    const char* name;
    int family;
    std::vector<std::string> args;  // after "set"
    bool admin;                     // the administrator password on standard input
    // The expected exit status: 0 on success, 1 where a value is refused or the write fails, 2
    // where the argument itself is rejected (a read-only name, or a value not in the allowed
    // list).
    int exit;
    // Matched as a substring of standard output and standard error joined together.
    const char* says;                   // in standard output or error
    std::function<void(Held&)> change;  // what the device holds afterwards; null: nothing new
    bool backup;                        // the settings as read are kept
    // Copied unchanged into DeviceConfig::refusals. Only RefusedWrite sets one.
    std::map<uint8_t, uint8_t> refusals = {};
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigSet : public ::testing::TestWithParam<SetCase> {};

// Builds the device and computes the expected end state before serving. It then runs the command
// against the served device, stops serving, and compares the device and the backup directory with
// the case.
TEST_P(ConfigSet, WritesAsTheTabDoesOrChangesNothing) {
    const SetCase& c = GetParam();
    sim::DeviceConfig config = sim::DefaultDeviceConfig(c.family);
    config.snoop = true;  // reading the routing switch changes nothing then
    config.refusals = c.refusals;
    const auto simulated = std::make_shared<sim::Device>(config);
    // Taken before ServedDevice starts, because from then on the server thread owns the device.
    Held expected = HeldBy(*simulated);
    // The change is applied to the copy only. A null change means the device must end exactly as
    // it started.
    if (c.change)
        c.change(expected);
    // Served with no line faults, no transcript and no peer of the test's own.
    ServedDevice device(simulated, {}, {});
    test::TempDir dir;
    const test::AdminPassword admin;
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The backup directory "/b" is not created here, so when nothing is backed up the directory
    // scan below finds nothing.
    args.insert(args.end(), {"--port", device.Url(), "--backup-dir", dir.Path() + "/b"});
    if (c.admin)
        args.push_back("--password-stdin");
    // Standard input carries the password line in every case; only cases with admin set add
    // --password-stdin.
    const Outcome run =
        test::RunCli(cli::ConfigCommand(), args,
                     {std::string(test::AdminPassword::kPassword) + "\n", admin.Settings()});
    EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // Stopping must come before HeldBy, because the server thread owns the device while it serves.
    device.Stop();
    EXPECT_EQ(HeldBy(*simulated), expected);

    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    // The error_code form turns a missing directory into an empty scan instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path() + "/b", ec))
        kept.push_back(e.path());
    // ASSERT ends the test here on a mismatch, so kept[0] is never read from an empty list.
    ASSERT_EQ(kept.size(), c.backup ? 1u : 0u);
    if (c.backup) {
        // The settings as the device held them before the write.
        std::ifstream in(kept[0]);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // The backup must hold the value from before the write: in the Battery case that is the
        // starting battery sleep value, not the 98 written.
        EXPECT_NE(text.find("batterySleep=" + std::to_string(config.batterySleep)),
                  std::string::npos)
            << text;
        // Only a successful run announces where the backup is. RefusedWrite keeps a backup but
        // exits with 1.
        if (c.exit == 0) {
            EXPECT_NE(run.out.find("What the device held before is kept in " + kept[0].string()),
                      std::string::npos)
                << run.out;
        }
    }
}

// The name generator makes each case's name part of its test name, for example .../Battery.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigSet,
    ::testing::Values(SetCase{"Battery",
                              2,
                              {"batterySleepVolts=9.8"},
                              false,
                              0,
                              "batterySleep: 105 (10.5 V) -> 98 ( 9.8 V)",
                              [](Held& h) { h.sleep = 98; },
                              true},
                      SetCase{"DryRun",
                              2,
                              {"batteryWakeVolts=11", "--dry-run"},
                              false,
                              0,
                              "Would change:\n  batteryWake: 109 (10.9 V) -> 110 (11.0 V)",
                              nullptr,
                              false},
                      SetCase{"SleepNotBelowWake",
                              2,
                              {"batterySleepVolts=11.5"},
                              false,
                              1,
                              "Battery Sleep (11.5 V) must be above 0 V and below Battery Wake",
                              nullptr,
                              false},
                      SetCase{"MaintenanceRate",
                              4,
                              {"maintBaud=19200"},
                              false,
                              0,
                              "The system settings were written and read back.",
                              [](Held& h) { h.maintBaud = 19200; },
                              true},
                      SetCase{"RoutingWithThePassword",
                              2,
                              {"routing=3"},
                              true,
                              0,
                              "routingSwitch:",
                              [](Held& h) { h.routing = 3; },
                              true},
                      // The Modbus character and address of the I/O client.
                      SetCase{"ModbusFormat",
                              3,
                              {"modbusFormat=7E1", "modbusAddress=12"},
                              false,
                              0,
                              "modbusParity: 0 (None) -> 1 (Even)",
                              [](Held& h) {
                                  // 7E1 is expected to set the data-bits byte to 0 and the parity
                                  // byte to 1 (Even, as the expected message shows), and address
                                  // 12 lands in byte 5.
                                  h.io[1] = 0;
                                  h.io[2] = 1;
                                  h.io[5] = 12;
                              },
                              true},
                      // The maintenance port and the radio follow the Modbus rate.
                      SetCase{"ModbusRate",
                              3,
                              {"modbusBaud=19200"},
                              false,
                              0,
                              "modbusBaudCode: 3 (9600) -> 4 (19200)",
                              [](Held& h) {
                                  // The baud code goes from 3 to 4, and the maintenance rate
                                  // follows it to 19200. One radio EEPROM byte, at offset 0x42,
                                  // must become 0xF4; every other radio byte must stay as it was.
                                  h.io[0] = 4;
                                  h.maintBaud = 19200;
                                  h.radio[0x42] = 0xF4;
                              },
                              true},
                      SetCase{"UnsupportedFormat",
                              3,
                              {"modbusFormat=8E1"},
                              false,
                              1,
                              "--- 8-bit parity is not supported ---",
                              nullptr,
                              false},
                      SetCase{"RtuTakesEightBits",
                              3,
                              {"modbusMode=RTU", "modbusFormat=7E1"},
                              false,
                              1,
                              "FSRTU (RTU) mode takes 8 data bits",
                              nullptr,
                              false},
                      // The address written is the number given: hexadecimal with 0x, and a
                      // leading zero is decimal, as the tab's edit reads it.
                      SetCase{"HexAddress",
                              3,
                              {"modbusAddress=0x10"},
                              false,
                              0,
                              "modbusAddress: 192 -> 16",
                              [](Held& h) { h.io[5] = 16; },
                              true},
                      SetCase{"LeadingZeroAddress",
                              3,
                              {"modbusAddress=012"},
                              false,
                              0,
                              "modbusAddress: 192 -> 12",
                              [](Held& h) { h.io[5] = 12; },
                              true},
                      SetCase{"AddressOutOfRange",
                              3,
                              {"modbusAddress=300"},
                              false,
                              1,
                              "Address 300 is not in 0 - 255",
                              nullptr,
                              false},
                      SetCase{"NotThisFamily",
                              2,
                              {"snoop=on"},
                              false,
                              1,
                              "snoop belongs to the first board series (family 1)",
                              nullptr,
                              false},
                      SetCase{"ReadOnly",
                              2,
                              {"eepromWriteCount=0"},
                              false,
                              2,
                              "eepromWriteCount is read from the device",
                              nullptr,
                              false},
                      SetCase{"BadValue",
                              2,
                              {"maintBaud=14400"},
                              false,
                              2,
                              "maintBaud wants one of 1200, 2400",
                              nullptr,
                              false},
                      // The device refuses the battery write: the tab's message, the device as it
                      // was, the backup kept before the write.
                      SetCase{"RefusedWrite",
                              2,
                              {"batterySleepVolts=9.8"},
                              false,
                              1,
                              "The WRITE To Kestrune Device Operation Failed",
                              nullptr,
                              true,
                              {{0x0F, 0xA0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
