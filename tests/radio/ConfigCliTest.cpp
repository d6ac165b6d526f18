#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/RadioCommand.h"
#include "cli/RadioConfigCommands.h"
#include "radio/RadioConfigFile.h"
#include "tests/support/CliRun.h"
#if KESTRUNE_TEST_ADMIN
#include "tests/support/AdminPassword.h"
#endif
#include "tests/radio/ScratchDir.h"
#include "tests/support/ServedDevice.h"
#include "tests/support/Transcript.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::RunCli;
using test::ServedDevice;
using test::ToDeviceBytes;

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RadioCli, ShowListsEveryFieldWithItsValidity) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    ServedDevice device(config);
    const Outcome text = RunCli(cli::RadioCommand(), {"show", "--port", device.Url()});
    ASSERT_EQ(text.exit, 0) << text.err << text.out;
    EXPECT_NE(text.out.find("MAC Address: 02 4B 53 00 00 01\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Year: 2009\n"), std::string::npos);
    EXPECT_NE(text.out.find("  Network ID"), std::string::npos);
    EXPECT_NE(text.out.find("The values are valid."), std::string::npos);

    config.radioBytes = {{0x42, 0xF0}, {0x41, 0x00}};  // "14400", no mode
    ServedDevice odd(config);
    const Outcome json = RunCli(cli::RadioCommand(), {"show", "--port", odd.Url(), "--json"});
    EXPECT_EQ(json.exit, 1) << json.err;
    // Settings by name in their units, the raw byte beside the lists and the scaled fields.
    for (const char* part :
         {"\"mode\": null, \"modeCode\": 0, ", "\"baud\": 14400, \"baudCode\": 240, ",
          "\"rangeRefreshMs\": 480, \"rangeRefreshCode\": 24, ",
          "\"macAddress\": \"02 4B 53 00 00 01\"", "\"invalid\": [\"mode\", \"baud\"]",
          "\"valid\": false", "\"problems\": [\"Mode has no selection\""})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    // The key is the Admin level's.
    EXPECT_EQ(json.out.find("encryptionKey\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"encryptionKeyShown\": false"), std::string::npos);
}

TEST(RadioCli, SaveThenLoadShowsAndWritesTheChange) {
    test::ScratchDir dir;
    ServedDevice device(sim::DefaultDeviceConfig(4));
    const RadioBytes original = device.RadioEeprom();
    const std::string file = (dir / "saved.cfg").string();
    const Outcome saved = RunCli(cli::ConfigCommand(), {"save", file, "--port", device.Url()});
    ASSERT_EQ(saved.exit, 0) << saved.err;
    const std::string text = Slurp(file);
    ASSERT_GT(text.size(), radio::kRadioPartSize);
    // The radio part as read, then the system settings of the device's family.
    EXPECT_EQ(text.substr(0, radio::kRadioPartSize), radio::FormatConfigFile(original, ""));
    EXPECT_NE(text.find("ScProduct=3 ", radio::kRadioPartSize), std::string::npos) << text;

    std::string edited = text;
    edited.replace(radio::HexOffsetOf(0x76), 2, "33");  // Network ID
    const size_t sleep = edited.find("ScSleep=105 ");
    ASSERT_NE(sleep, std::string::npos) << edited;
    edited.replace(sleep, 12, "ScSleep=98 ");  // the battery's sleep threshold, 9.8 V
    Put(dir / "edited.cfg", edited);
    // The FILE may stand anywhere among the options.
    const std::vector<std::string> load = {"load",
                                           "--port",
                                           device.Url(),
                                           "--backup-dir",
                                           (dir / "b").string(),
                                           (dir / "edited.cfg").string()};
    std::vector<std::string> dry = load;
    dry.push_back("--dry-run");
    const Outcome preview = RunCli(cli::ConfigCommand(), dry);
    ASSERT_EQ(preview.exit, 0) << preview.err;
    EXPECT_EQ(preview.out, "Would change:\n  Network ID: " + std::to_string(original[0x76]) +
                               " -> 51\n  system settings: batterySleep: 105 (10.5 V) -> 98 "
                               "( 9.8 V)\n");
    EXPECT_EQ(device.RadioEeprom(), original);
    EXPECT_EQ(device.Micro().BatterySleep(), 105);
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));

    const Outcome written = RunCli(cli::ConfigCommand(), load);
    ASSERT_EQ(written.exit, 0) << written.err;
    EXPECT_NE(written.out.find("The system settings and the radio were written and read back."),
              std::string::npos)
        << written.out;
    RadioBytes expected = original;
    expected[0x76] = 0x33;
    EXPECT_EQ(device.RadioEeprom(), expected);
    EXPECT_EQ(device.Micro().BatterySleep(), 98);
    // One backup: what the device held before, radio and system settings.
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir / "b"))
        kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    const radio::ConfigFileRead backup = radio::ReadConfigFile(kept[0]);
    EXPECT_EQ(backup.contents.image, original);
    EXPECT_NE(backup.contents.systemText.find("ScSleep=105 "), std::string::npos);

    // Saving over an existing file needs --force; without it the file stays byte for byte.
    const std::string before = Slurp(file);
    const Outcome refused = RunCli(cli::ConfigCommand(), {"save", file, "--port", device.Url()});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("exists; --force replaces it"), std::string::npos);
    EXPECT_EQ(Slurp(file), before);
    const Outcome forced =
        RunCli(cli::ConfigCommand(), {"save", "--port", device.Url(), "--force", file});
    ASSERT_EQ(forced.exit, 0) << forced.err;
    EXPECT_EQ(Slurp(file).substr(0, radio::kRadioPartSize), radio::FormatConfigFile(expected, ""));
}

#ifndef _WIN32
// config save --force replaces a regular file only: a link, a device or a FIFO of that name is
// left as it is, and so is what a link points at.
TEST(RadioCli, SaveNeverReplacesALinkADeviceOrAFifo) {
    test::ScratchDir dir;
    ServedDevice device(sim::DefaultDeviceConfig(2));
    Put(dir / "elsewhere", "mine");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link.cfg");
    ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
    for (const std::filesystem::path& target :
         {dir / "link.cfg", dir / "fifo.cfg", std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(target.string());
        const auto type = std::filesystem::symlink_status(target).type();
        const Outcome run = RunCli(cli::ConfigCommand(),
                                   {"save", target.string(), "--port", device.Url(), "--force"});
        EXPECT_EQ(run.exit, 1) << run.out;
        EXPECT_NE(run.err.find("it is left as it is"), std::string::npos) << run.err;
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), type);
    }
    EXPECT_EQ(Slurp(dir / "elsewhere"), "mine");
}
#endif

TEST(RadioCli, AFileThatIsNotAConfigurationIsRefusedBeforeThePortIsTouched) {
    test::ScratchDir dir;
    Put(dir / "short.cfg", radio::FormatConfigFile(RadioBytes{}, "").substr(0, 1222));
    // No device listens on this port: a refused file never gets as far as opening it.
    const Outcome refused = RunCli(cli::ConfigCommand(), {"load", (dir / "short.cfg").string(),
                                                          "--port", "rfc2217://127.0.0.1:1"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("This is not a valid radio configuration file."), std::string::npos)
        << refused.err;
}

TEST(RadioCli, ABadCommandLineIsRefusedBeforeThePortIsTouched) {
    // No device listens on this port, and none of these gets as far as opening it.
    const std::string port = "rfc2217://127.0.0.1:1";
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"save", "--port", port}, "kestrune config save: FILE is required\n"},
        {{"load", "--port", port, "--dry-run"}, "kestrune config load: FILE is required\n"},
        {{"save", "a.cfg", "--port", port, "b.cfg"},
         "kestrune config save: unexpected argument \"b.cfg\"\n"},
        // A misspelt option stops the command before anything is read or written.
        {{"load", "--backup-dri", "folder", "--port", port, "a.cfg"},
         "kestrune config load: unexpected argument \"--backup-dri\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome refused = RunCli(cli::ConfigCommand(), c.args);
        EXPECT_EQ(refused.exit, 2);
        EXPECT_EQ(refused.err, c.error);
        EXPECT_EQ(refused.out, "");
    }
}

TEST(RadioCli, ACorruptedWriteFailsAndItsBackupRestoresTheRadio) {
#if !KESTRUNE_TEST_ADMIN
    GTEST_SKIP() << "the key byte below is the Admin level's, and this build has no password "
                    "table";
#else
    // The key byte below is the Admin level's: the administrator password comes on stdin.
    const test::AdminPassword admin;
    const test::CliInput password{std::string(test::AdminPassword::kPassword) + "\n",
                                  admin.Settings()};
    test::ScratchDir dir;
    const sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    const std::string backups = (dir / "b").string();
    // The file to write: the radio's own image with another Network ID.
    RadioBytes wanted;
    {
        ServedDevice probe(config);
        wanted = probe.RadioEeprom();
    }
    wanted[0x76] = 0x35;
    wanted[0xD0] ^= 0x11;  // a key byte, in the second half
    Put(dir / "new.cfg", radio::FormatConfigFile(wanted, ""));
    auto load = [&](const ServedDevice& device, const std::string& file) {
        return RunCli(
            cli::ConfigCommand(),
            {"load", file, "--port", device.Url(), "--backup-dir", backups, "--password-stdin"},
            password);
    };

    // A clean run on a twin device tells which byte on the line carries the second half of the
    // radio write (frame 0x5A, code 0x00, length 131 in two bytes, 0xC1, offset 0x80, count 0x80).
    size_t secondHalf = 0;
    {
        test::ScratchDir twinDir;
        const std::string transcript = (twinDir / "t.txt").string();
        ServedDevice twin(config, {}, {}, transcript);
        ASSERT_EQ(RunCli(cli::ConfigCommand(),
                         {"load", (dir / "new.cfg").string(), "--port", twin.Url(), "--backup-dir",
                          (twinDir / "b").string(), "--password-stdin"},
                         password)
                      .exit,
                  0);
        twin.Stop();
        const std::vector<uint8_t> wire = ToDeviceBytes(Slurp(transcript));
        const std::vector<uint8_t> frame = {0x5A, 0x00, 0x83, 0x00, 0xC1, 0x80, 0x80};
        auto at = std::search(wire.begin(), wire.end(), frame.begin(), frame.end());
        ASSERT_NE(at, wire.end());
        secondHalf = static_cast<size_t>(at - wire.begin()) + 1;
    }

    sim::LineFaults faults;
    ASSERT_EQ(sim::ParseLineFault("corrupt:to-device:" + std::to_string(secondHalf + 20), faults),
              "");
    // A request the device dropped goes once more, after one ping: the same byte of that repeat
    // (the frame is 136 bytes long) is spoilt too.
    constexpr size_t kFrameBytes = 5 + 0x83;
    ASSERT_EQ(sim::ParseLineFault(
                  "corrupt:to-device:" + std::to_string(secondHalf + kFrameBytes + 1 + 20), faults),
              "");
    ServedDevice device(config, faults);
    const RadioBytes original = device.RadioEeprom();
    const Outcome failed = load(device, (dir / "new.cfg").string());
    EXPECT_EQ(failed.exit, 1);
    EXPECT_NE(failed.err.find("The write operation failed."), std::string::npos) << failed.err;
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(backups))
        kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(failed.err.find(kept[0].string()), std::string::npos);
    // The first half reached the radio, the second did not: the failed write has put the image
    // the radio held before back.
    EXPECT_EQ(device.RadioEeprom(), original);

    const Outcome restored = load(device, kept[0].string());
    ASSERT_EQ(restored.exit, 0) << restored.err;
    EXPECT_EQ(device.RadioEeprom(), original);
#endif
}

}  // namespace
}  // namespace kestrune
