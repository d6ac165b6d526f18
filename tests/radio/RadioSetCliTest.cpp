// "kestrune radio set" against a simulated device served in real time, as the Radio Config
// tab writes: every value checked first, a backup of what the radio held, the write and its
// read-back, and on the wireless I/O client the rates that follow the radio's baud rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/RadioCommand.h"
#include "radio/RadioConfigFile.h"
#include "tests/radio/ScratchDir.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/CliRun.h"
#include "tests/support/ServedDevice.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::ServedDevice;

// Lists every entry in the folder. The error_code overload turns a missing folder into an empty
// list instead of an exception, and each case that writes nothing relies on that because the
// command never creates the folder.
std::vector<std::filesystem::path> Backups(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        kept.push_back(e.path());
    return kept;
}

// Only while the device is not served: the server's thread owns it.
RadioBytes RadioOf(const sim::Device& device) {
    // Starts from a zero-filled image and copies the EEPROM over it, so the EEPROM must be no
    // longer than RadioBytes.
    RadioBytes bytes{};
    std::copy(device.GetRadio().Eeprom().begin(), device.GetRadio().Eeprom().end(), bytes.begin());
    return bytes;
}

// One row of the table. The family picks the default simulated device, and the assignments follow
// "set" on the command line. radioChanges lists the only EEPROM bytes allowed to differ
// afterwards; an empty map means the radio must stay byte for byte as it was.
struct SetCase {
    const char* name;
    int family;
    std::vector<std::string> assignments;
    bool admin;  // the administrator password on standard input
    // The table expects 0 for a write, a dry run or nothing to change, 1 for values refused after
    // checking, and 2 for names or forms the command rejects.
    int exit;
    const char* says;                        // in standard output or error
    std::map<size_t, uint8_t> radioChanges;  // image offset -> byte afterwards
    // Only NotOnThisRadio overrides this, with "1.5", to reach a setting that needs a later radio.
    const char* radioVersion = "6.7";
};

// Lets gtest report a failing parameter by its case name rather than by the struct's raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class RadioSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(RadioSet, WritesAsTheTabDoesOrChangesNothing) {
    const SetCase& c = GetParam();
    sim::DeviceConfig config = sim::DefaultDeviceConfig(c.family);
    config.radioVersion = c.radioVersion;
    const auto simulated = std::make_shared<sim::Device>(config);
    // Both snapshots are taken before ServedDevice exists, because once serving starts the
    // server's thread owns the device until Stop.
    const RadioBytes before = RadioOf(*simulated);
    const uint32_t maintBefore = simulated->MaintBaud();
    ServedDevice device(simulated, {}, {});
    test::ScratchDir dir;
    const test::AdminPassword admin;

    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    // Backups go to the subfolder "b" of the scratch directory, which exists afterwards only if
    // the command made a backup.
    args.insert(args.end(), {"--port", device.Url(), "--backup-dir", (dir / "b").string()});
    // Standard input always carries the password line, but the command is told to read it only in
    // the admin cases.
    if (c.admin)
        args.push_back("--password-stdin");
    const Outcome run =
        test::RunCli(cli::RadioCommand(), args,
                     {std::string(test::AdminPassword::kPassword) + "\n", admin.Settings()});
    // The failure message prints both streams, so a wrong exit code shows what the command said.
    EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
    // The expected text may appear on either stream, so both are searched together.
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // Stops serving before the device is read again, as RadioOf requires.
    device.Stop();

    // Builds the expected image as the old one with only the listed offsets replaced. For example,
    // AFreeField sets offset 0x40 to 12, and every other byte must still equal its old value.
    RadioBytes expected = before;
    for (const auto& [offset, byte] : c.radioChanges)
        expected[offset] = byte;
    EXPECT_EQ(RadioOf(*simulated), expected);
    const std::vector<std::filesystem::path> kept = Backups(dir / "b");
    // A backup is expected only when the command succeeded and changed the radio. Dry runs,
    // "already holds these values" and every refusal leave the folder empty or absent.
    if (c.exit == 0 && !c.radioChanges.empty()) {
        // What the radio held before is kept, and the message names where.
        ASSERT_EQ(kept.size(), 1u);
        // The backup must hold the image from before the write, not the new values.
        EXPECT_EQ(radio::ReadConfigFile(kept[0]).contents.image, before);
        EXPECT_NE(run.out.find("The radio was written and read back. What it held before is "
                               "kept in " +
                               kept[0].string()),
                  std::string::npos)
            << run.out;
    } else {
        EXPECT_TRUE(kept.empty());
    }
    // On the wireless I/O client the maintenance port follows the radio's baud rate.
    const bool follows = c.family == 3 && c.radioChanges.count(0x42) != 0;
    EXPECT_EQ(simulated->MaintBaud(), follows ? 19200u : maintBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RadioSet,
    ::testing::Values(
        SetCase{"AFreeField", 2, {"rfChannel=12"}, false, 0, "RF Channel: 0 -> 12", {{0x40, 12}}},
        SetCase{"DryRun",
                2,
                {"rfChannel=12", "--dry-run"},
                false,
                0,
                "Would change:\n  RF Channel: 0 -> 12",
                {}},
        SetCase{"UnitsAndHex",
                2,
                {"rangeRefreshMs=200", "interfaceTimeoutMs=1.5", "destAddress=0a1b2c3d4e5f"},
                true,
                0,
                "Range Refresh: 24 -> 10",
                {{0x3D, 10},
                 {0x58, 3},
                 {0x70, 0x0A},
                 {0x71, 0x1B},
                 {0x72, 0x2C},
                 {0x73, 0x3D},
                 {0x74, 0x4E},
                 {0x75, 0x5F}}},
        // A leading zero is decimal, as the tab's edit reads it.
        SetCase{"LeadingZero", 2, {"rfChannel=012"}, false, 0, "RF Channel: 0 -> 12", {{0x40, 12}}},
        SetCase{"OutOfRange", 2, {"rfChannel=60"}, false, 1, "RF Channel is not in 0 - 55", {}},
        SetCase{"RefusedBaud", 2, {"baud=14400"}, false, 1, "Baud Rate 14400 is not supported", {}},
        SetCase{"StreamWithFullDuplex",
                2,
                {"rfMode=Stream", "duplexMode=full duplex"},
                true,
                1,
                "The data entry values are not valid. Nothing was written",
                {}},
        SetCase{"RS485ProductNeedsDe", 2, {"rs485DeMode=off"}, true, 1, "RS-485", {}},
        SetCase{"NotOnThisRadio",
                2,
                {"oneBeaconMode=on"},
                true,
                1,
                "oneBeaconMode is not on this radio (radio 2.0 and later, this radio is 1.5)",
                {},
                "1.5"},
        SetCase{"BaudFollowedByTheIoClient",
                3,
                {"baud=19200"},
                false,
                0,
                "Baud Rate: 9600 -> 19200",
                {{0x42, 0xF4}}},
        SetCase{"NothingToChange",
                2,
                {"rfChannel=0"},
                false,
                0,
                "The radio already holds these values.",
                {}},
        SetCase{"NotAStep",
                2,
                {"rangeRefreshMs=210"},
                true,
                2,
                "rangeRefreshMs wants 20 to 5100 in steps of 20",
                {}},
        SetCase{"UnknownName",
                2,
                {"frequency=5"},
                false,
                2,
                "no radio setting is called \"frequency\"",
                {}},
        SetCase{"AnIdentifier",
                2,
                {"macAddress=00 00 00 00 00 00"},
                false,
                2,
                "macAddress is the radio's own",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
