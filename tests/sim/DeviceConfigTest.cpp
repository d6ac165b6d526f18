/*
 * Checks the device configuration parser. A text of "key = value" lines, with "#" comments, is
 * laid over the defaults of its family. Options taken by TakeDeviceOption win over the file. A bad
 * line fails with an error that names the line, and the target config is left as it was.
 * LoadDeviceConfigFile puts the path in front of parser errors and refuses any path that is not a
 * regular file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {
namespace {

// The values come in several accepted spellings: hex and decimal numbers, "off" and "no" for
// false, a dashed MAC, repeated refuse and radio_byte lines that add up, and an empty hosts_clear
// before a host line.
TEST(DeviceConfigTest, FileKeysOverrideTheFamilyDefaults) {
    const std::string text = R"(# a wireless I/O client on a slow line
family = 3
baud = 19200
product = Test Client   # trailing comment
part_number = 123-45
revision = 1.90 beta
routing = 5
snoop = off
port_type = RS422
battery_sleep = 100
battery_wake = 120
status_battery = 3
status_signal = 0x5
status_in_range = no
radio_busy_ms = 40
frame_timeout_ms = 20
refuse = 0x0B 0x70
refuse = 13 0xA0
radio_version = 1.9
radio_year = 2011
radio_mac = 00-11-22-aa-bb-cc
radio_byte = 66 0xE8
radio_byte = 0x76 9
hosts_clear =
host = 9 30 120
io_firmware = older
io_baud = 38400
io_data_bits = 7
io_parity = even
io_mode = rtu
io_address = 17
io_host_timeout = 600
)";
    DeviceConfig c;
    std::string error;
    ASSERT_TRUE(ParseDeviceConfig(text, {}, c, error)) << error;

    EXPECT_EQ(c.family, 3);
    EXPECT_EQ(c.maintBaud, 19200u);
    EXPECT_EQ(c.product, "Test Client");
    EXPECT_EQ(c.partNumber, "123-45");
    EXPECT_EQ(c.revision, "1.90 beta");
    EXPECT_EQ(c.routing, 5);
    EXPECT_FALSE(c.snoop);
    // port_type RS422 is stored as 1; the peer tests show port type 0 as a family default and 3 as
    // refused.
    EXPECT_EQ(c.portType, 1);
    EXPECT_EQ(c.batterySleep, 100);
    EXPECT_EQ(c.batteryWake, 120);
    EXPECT_EQ(c.statusBattery, 3);
    EXPECT_EQ(c.statusSignal, 5);
    EXPECT_FALSE(c.statusInRange);
    EXPECT_EQ(c.radioBusyMs, 40u);
    EXPECT_EQ(c.frameTimeoutMs, 20u);
    // Each refuse line maps a command code to the byte sent in place of the answer, so "13 0xA0"
    // becomes the entry {0x0D, 0xA0}.
    EXPECT_EQ(c.refusals, (std::map<uint8_t, uint8_t>{{0x0B, 0x70}, {0x0D, 0xA0}}));
    EXPECT_EQ(c.radioVersion, "1.9");
    EXPECT_EQ(c.radioYear, "2011");
    EXPECT_EQ(c.radioMac, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
    // radio_byte pairs are kept in file order as offset and value, with 0x76 read as 118.
    EXPECT_EQ(c.radioBytes, (std::vector<std::pair<uint8_t, uint8_t>>{{66, 0xE8}, {118, 9}}));
    EXPECT_EQ(c.hosts, (std::vector<HostEntry>{{9, 30, 120}}));
    EXPECT_EQ(c.io.firmware, IoFirmware::Older);
    // io_baud 38400 becomes baud code 5, io_data_bits 7 becomes 0, even parity becomes 1 and rtu
    // becomes mode 1.
    EXPECT_EQ(c.io.baudCode, 5);
    EXPECT_EQ(c.io.dataBits, 0);
    EXPECT_EQ(c.io.parity, 1);
    EXPECT_EQ(c.io.mode, 1);
    EXPECT_EQ(c.io.address, 17);
    EXPECT_EQ(c.io.hostTimeout, 600);
}

// The overrides are applied last. The file says family 2 and baud 1200, but the result is family 4
// at 115200, and the product comes from the family 4 defaults. So the family override also picks
// which defaults the file's other keys land on.
TEST(DeviceConfigTest, CommandLineWinsOverTheFile) {
    DeviceOverrides overrides;
    std::string error;
    ASSERT_TRUE(TakeDeviceOption("--family", "4", overrides, error)) << error;
    ASSERT_TRUE(TakeDeviceOption("--baud", "115200", overrides, error)) << error;

    DeviceConfig c;
    ASSERT_TRUE(ParseDeviceConfig("family = 2\nbaud = 1200\n", overrides, c, error)) << error;
    EXPECT_EQ(c.family, 4);
    EXPECT_EQ(c.product, DefaultDeviceConfig(4).product);
    EXPECT_EQ(c.maintBaud, 115200u);

    // ConfigFromOverrides builds a config from the overrides alone, with no file text.
    EXPECT_EQ(ConfigFromOverrides(overrides).family, 4);
    EXPECT_EQ(ConfigFromOverrides(overrides).maintBaud, 115200u);
}

// --family takes only 1 to 4, and --baud takes only its fixed list of rates, which leaves out
// 14400 and any text. Unknown options are refused, and a refused value leaves its override unset.
TEST(DeviceConfigTest, BadOptionsAreRefused) {
    DeviceOverrides overrides;
    std::string error;
    EXPECT_FALSE(TakeDeviceOption("--family", "5", overrides, error));
    EXPECT_FALSE(TakeDeviceOption("--family", "0", overrides, error));
    EXPECT_FALSE(TakeDeviceOption("--baud", "14400", overrides, error));
    EXPECT_FALSE(TakeDeviceOption("--baud", "fast", overrides, error));
    EXPECT_FALSE(TakeDeviceOption("--colour", "red", overrides, error));
    EXPECT_FALSE(overrides.family.has_value());
    EXPECT_FALSE(overrides.maintBaud.has_value());
}

// The last case is accepted line by line and fails only on the pair of values, so its message
// carries no "line N:" prefix.
TEST(DeviceConfigTest, ErrorsNameTheLineAndLeaveTheConfigAlone) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"product = x\ncolour = red\n", "line 2: colour: unknown key"},
        {"\n\nbaud 9600\n", "line 3: expected key = value"},
        {"baud = 14400", "line 1: baud: expected one of"},
        {"family = 2\nrouting = 6", "line 2: routing: expected a routing position from 0 to 5"},
        {"family = 9", "line 1: family: expected 1, 2, 3 or 4"},
        {"refuse = 0x0B 0x55", "line 1: refuse: expected a command code"},
        {"host = 1 56 100", "line 1: host: expected network id"},
        {"radio_version = 67", "line 1: radio_version: expected a version"},
        {"radio_mac = 00:11:22", "line 1: radio_mac: expected six"},
        {"radio_image = 00ff", "line 1: radio_image: expected 256 bytes"},
        {"io_revision = 7730617-0x6", "line 1: io_revision: expected 11 characters"},
        {"status_signal = 8", "line 1: status_signal: expected a number from 0 to 7"},
        {"frame_timeout_ms = 0", "line 1: frame_timeout_ms: expected a number from 1"},
        {"battery_sleep = 120\nbattery_wake = 110", "battery_sleep must be above 0"},
    };
    // Each case starts from the family 1 defaults with a marker product. The marker must survive,
    // so nothing from lines before the bad one, such as "product = x", may reach the config.
    for (const Case& c : cases) {
        DeviceConfig config = DefaultDeviceConfig(1);
        config.product = "unchanged";
        std::string error;
        EXPECT_FALSE(ParseDeviceConfig(c.text, {}, config, error)) << c.text;
        // rfind(prefix, 0) can only return 0 when the error begins with the prefix, so this is a
        // starts-with check.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
        EXPECT_EQ(config.product, "unchanged") << c.text;
    }
}

TEST(DeviceConfigTest, FileLoadNamesTheFile) {
    const std::string path = ::testing::TempDir() + "device_config_test.cfg";
    {
        std::ofstream file(path);
        file << "family = 2\nrevision = 3.01\nbogus = 1\n";
    }
    DeviceConfig c;
    std::string error;
    EXPECT_FALSE(LoadDeviceConfigFile(path, {}, c, error));
    EXPECT_EQ(error, path + ": line 3: bogus: unknown key");

    {
        std::ofstream file(path);
        file << "family = 2\nrevision = 3.01\n";
    }
    ASSERT_TRUE(LoadDeviceConfigFile(path, {}, c, error)) << error;
    EXPECT_EQ(c.family, 2);
    EXPECT_EQ(c.revision, "3.01");
    std::remove(path.c_str());

    EXPECT_FALSE(LoadDeviceConfigFile(path, {}, c, error));
    EXPECT_NE(error.find(path), std::string::npos);
}

// FIFOs and /dev/zero are POSIX things.
#ifndef _WIN32
TEST(DeviceConfigTest, AFileThatIsNoRegularFileIsRefusedWithOneLine) {
    // A directory, a FIFO and /dev/zero each fail with the same single message. The config stays
    // equal to the family 2 defaults, and that comparison needs DeviceConfig's operator==.
    const std::filesystem::path dir = ::testing::TempDir() + "device_config_special";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "a directory");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path :
         {(dir / "a directory").string(), (dir / "fifo").string(), std::string("/dev/zero")}) {
        DeviceConfig c = DefaultDeviceConfig(2);
        std::string error;
        EXPECT_FALSE(LoadDeviceConfigFile(path, {}, c, error)) << path;
        EXPECT_EQ(error, "cannot read the config file: " + path + " is not a regular file");
        EXPECT_EQ(c, DefaultDeviceConfig(2)) << path;
    }
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace kestrune::sim
