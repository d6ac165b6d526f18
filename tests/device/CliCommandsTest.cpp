#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "cli/InfoCommand.h"
#include "cli/PingCommand.h"
#include "cli/PortsCommand.h"
#include "cli/RadioCommand.h"
#include "cli/ScanCommand.h"
#include "sim/DevSimServer.h"
#include "sim/device/Device.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/CliRun.h"
#include "tests/support/ServedDevice.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::ServedDevice;

Outcome Execute(const cli::Command& command, std::vector<std::string> args,
                const test::CliInput& input = {}) {
    return test::RunCli(command, std::move(args), input);
}

TEST(CliCommands, InfoPrintsEveryFamily) {
    for (int family = 1; family <= 4; ++family) {
        SCOPED_TRACE(family);
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        ServedDevice device(config);
        const Outcome json = Execute(cli::InfoCommand(), {"--port", device.Url(), "--json"});
        ASSERT_EQ(json.exit, 0) << json.err;
        // The object "config show --json" prints: the family, then the settings by name.
        EXPECT_EQ(json.out.rfind("{\"family\": " + std::to_string(family) + ", \"familyName\": \"" +
                                     std::to_string(family) + " - ",
                                 0),
                  0u)
            << json.out;
        EXPECT_NE(json.out.find("\"settings\": {\"product\": \"" + config.product),
                  std::string::npos);
        EXPECT_NE(json.out.find("\"partNumber\": \"" + config.partNumber + "\""),
                  std::string::npos);
        EXPECT_NE(json.out.find("\"maintBaud\": 9600, \"maintBaudCode\": 3"), std::string::npos);
        EXPECT_EQ(json.out.find("\"ioState\": \"running\"") != std::string::npos, family == 3)
            << json.out;
        if (family == 3) {
            EXPECT_NE(json.out.find("\"ioRevision\": \"" + config.io.revisionText + "\""),
                      std::string::npos);
            const Outcome text = Execute(cli::InfoCommand(), {"--port", device.Url()});
            ASSERT_EQ(text.exit, 0) << text.err;
            EXPECT_NE(text.out.find("Family:            3 - Wireless Remote I/O Client\n"),
                      std::string::npos);
            EXPECT_NE(text.out.find("Wireless I/O Revision: " + config.io.revisionText),
                      std::string::npos);
        }
    }
}

// A coprocessor in its boot loader has no settings record: info says where it is in place of
// Modbus settings that were never read.
TEST(CliCommands, InfoOfACoprocessorInItsBootLoaderShowsNoModbusSettings) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    config.io.firmware = sim::IoFirmware::BootLoader;
    ServedDevice device(config);
    const Outcome text = Execute(cli::InfoCommand(), {"--port", device.Url()});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_NE(
        text.out.find("I/O coprocessor:   in its boot loader (" + config.io.bootLoaderText + ")"),
        std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("Modbus:"), std::string::npos) << text.out;
    const Outcome json = Execute(cli::InfoCommand(), {"--port", device.Url(), "--json"});
    ASSERT_EQ(json.exit, 0) << json.err;
    EXPECT_NE(json.out.find("\"ioState\": \"bootLoader\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"modbus"), std::string::npos) << json.out;
}

// A device that answers at no rate is said to be so, with what to check.
TEST(CliCommands, InfoSaysNoDeviceAnsweredAtAnyRate) {
    sim::LineFaults faults;
    faults.silent = true;
    ServedDevice device(sim::DefaultDeviceConfig(2), faults);
    const Outcome run = Execute(cli::InfoCommand(), {"--port", device.Url()});
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("kestrune info: reading the device failed: no device answered on " +
                           device.Url() + " at any rate; check that the maintenance cable"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("exchange failed"), std::string::npos) << run.err;
}

TEST(CliCommands, RadioDumpPrintsTheEeprom) {
    // The I/O client's radio data is valid only with its Modbus settings read.
    ServedDevice device(sim::DefaultDeviceConfig(3));
    // The whole EEPROM holds the key: it is the Admin level's, as the utility's EEPROM viewer.
    const test::AdminPassword admin;
    const Outcome refused =
        Execute(cli::RadioCommand(), {"dump", "--port", device.Url()}, {"", admin.Settings()});
    EXPECT_EQ(refused.exit, cli::kExitDenied);
    EXPECT_EQ(refused.out, "");
    const Outcome run =
        Execute(cli::RadioCommand(), {"dump", "--port", device.Url(), "--password-stdin"},
                {std::string(test::AdminPassword::kPassword) + "\n", admin.Settings()});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n0000  ", 0),
              0u);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 17);
    EXPECT_NE(run.out.find("\n00F0  "), std::string::npos);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    // The image holds bytes above 0x7E (the radio's baud byte at 66, at least): the text column
    // shows a dot for each, and nothing but printable ASCII appears.
    EXPECT_TRUE(std::all_of(run.out.begin(), run.out.end(), [](char c) {
        return c == '\n' || (c >= 0x20 && c <= 0x7E);
    })) << run.out;
}

TEST(CliCommands, ScanListsTheHostsOfTheNetwork) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.hosts = {{3, 7, 100}, {3, 8, 250}, {4, 7, 10}};
    ServedDevice device(config);
    const Outcome run =
        Execute(cli::ScanCommand(), {"--port", device.Url(), "--network", "3", "--from", "6",
                                     "--to", "8", "--delay", "3", "--json"});
    ASSERT_EQ(run.exit, 0) << run.err;
    // Each host with its marks (more is stronger) and the radio's reading (lower is stronger).
    EXPECT_EQ(
        run.out,
        "{\"networkId\": 3, \"fromChannel\": 6, \"toChannel\": 8, \"lastChannelSearched\": 8, "
        "\"result\": \"finished\", \"resultCode\": 0, \"hosts\": ["
        "{\"channel\": 7, \"signalBars\": 2, \"signalCode\": 100}, "
        "{\"channel\": 8, \"signalBars\": 0, \"signalCode\": 250}]}\n");
}

TEST(CliCommands, AnInterruptedScanSaysSoAndPutsTheRadioBack) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    ServedDevice device(config);
    // Ctrl-C, again and again until the scan ends: one that comes before the scan listens for
    // it is ignored here.
    auto previous = std::signal(SIGINT, [](int) {});
    std::atomic<bool> done{false};
    std::thread interrupter([&done] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!done.load())
                std::raise(SIGINT);
        }
    });
    const Outcome run = Execute(cli::ScanCommand(), {"--port", device.Url(), "--network", "3",
                                                     "--delay", "25", "--progress"});
    done.store(true);
    interrupter.join();
    std::signal(SIGINT, previous);
    EXPECT_EQ(run.exit, 1) << run.err;
    // Which channels were searched and which were not (none, when Ctrl-C came while the radio
    // went into its command mode).
    EXPECT_TRUE(run.err.find("kestrune scan: interrupted before any channel was searched\n") !=
                    std::string::npos ||
                (run.err.find("kestrune scan: interrupted: channels 0 to ") != std::string::npos &&
                 run.err.find(" to 55 were not\n") != std::string::npos))
        << run.err;
    EXPECT_EQ(run.err.find("Testing channel 55"), std::string::npos) << run.err;
    // Command mode was left: the device answers at its own rate.
    EXPECT_EQ(Execute(cli::PingCommand(), {"--port", device.Url()}).out, "ok\n");
}

// The line goes away while the channels are tested: the break that ends the radio's command
// mode goes out once the port is back (the simulator takes a new connection), and the radio,
// the routing and the rate are put back after it.
TEST(CliCommands, AScanWhoseLineDropsStillPutsTheDeviceBack) {
    for (uint64_t dropAfter : {700u, 1150u}) {  // entering command mode; testing channel 3
        SCOPED_TRACE(dropAfter);
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.maintBaud = 38400;
        const sim::Device fresh(config);
        sim::LineFaults faults;
        faults.dropAfter = dropAfter;
        ServedDevice device(config, faults);
        const Outcome run = Execute(cli::ScanCommand(), {"--port", device.Url(), "--baud", "38400",
                                                         "--network", "3", "--delay", "3"});
        EXPECT_EQ(run.exit, 1) << run.err;
        device.Stop();
        EXPECT_FALSE(device.Device().InPassThrough());
        EXPECT_FALSE(device.Device().GetRadio().InCommandMode());
        EXPECT_EQ(device.Device().GetRadio().Eeprom(), fresh.GetRadio().Eeprom());
        EXPECT_EQ(device.Device().Micro().Routing(), fresh.Micro().Routing());
        EXPECT_EQ(device.Device().Micro().Snoop(), fresh.Micro().Snoop());
        EXPECT_EQ(device.Device().MaintBaud(), 38400u);
    }
}

TEST(CliCommands, BadCommandLinesAndPortsAreReported) {
    EXPECT_EQ(Execute(cli::InfoCommand(), {}).exit, 2);
    // Each is a usage error before any port is opened.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", "COM1", "--network", "3", "--from", "10", "--to", "5"},
             {"--port", "COM1", "--network", "3", "--delay", "26"}}) {
        const Outcome scan = Execute(cli::ScanCommand(), args);
        EXPECT_EQ(scan.exit, 2) << scan.err;
    }
    const Outcome ping = Execute(cli::PingCommand(), {"--port", "--baud", "9600"});
    EXPECT_EQ(ping.exit, 2);
    EXPECT_NE(ping.err.find("option --port needs a value"), std::string::npos) << ping.err;
    const Outcome ports = Execute(cli::PortsCommand(), {"--network", "garbage"});
    EXPECT_EQ(ports.exit, 2);
    EXPECT_NE(ports.err.find("garbage"), std::string::npos) << ports.err;
    EXPECT_EQ(Execute(cli::ScanCommand(), {"--port", "COM1"}).exit, 2);
    EXPECT_EQ(Execute(cli::ScanCommand(), {"--port", "COM1", "--network", "300"}).exit, 2);
    EXPECT_EQ(Execute(cli::RadioCommand(), {"load", "--port", "COM1"}).exit, 2);
    const Outcome run = Execute(cli::InfoCommand(), {"--port", "/nonexistent/port"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_NE(run.err.find("cannot open port /nonexistent/port"), std::string::npos);
}

TEST(CliCommands, AConnectionDroppedMidSessionIsReportedAsLost) {
    // The line goes away as the first ping reaches the device (a later open would reconnect:
    // the simulator drops a connection once).
    sim::LineFaults faults;
    faults.dropAfter = 1;
    ServedDevice pinged(sim::DefaultDeviceConfig(1), faults);
    const Outcome ping = Execute(cli::PingCommand(), {"--port", pinged.Url()});
    EXPECT_EQ(ping.exit, 1);
    EXPECT_NE(ping.err.find("was lost"), std::string::npos) << ping.out << ping.err;
    EXPECT_EQ(ping.out.find("no answer"), std::string::npos) << ping.out;
}

}  // namespace
}  // namespace kestrune
