// The user levels in the command-line tool: what the configuration utility allows only at the
// Admin level needs the administrator password of the password table, and without it (or with
// a wrong one) nothing changes on the device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/PicCommand.h"
#include "cli/RadioCommand.h"
#include "cli/RadioConfigCommands.h"
#include "radio/RadioConfigFile.h"
#include "sim/coproc/Coprocessor.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/CliRun.h"
#include "tests/support/ServedDevice.h"
#include "tests/support/TempDir.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::ServedDevice;

struct State {
    RadioBytes radio;
    uint8_t routing;
    bool snoop;
    uint8_t sleep;
    bool program;
    uint32_t coldRestarts;
    bool operator==(const State&) const = default;
};

// A wireless I/O client with its coprocessor, with snoop on (so that reading the routing switch
// changes nothing either), and what it holds before it is served.
struct Client {
    Client() {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.snoop = true;
        device = std::make_shared<sim::Device>(config);
        coprocessor = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(config.io));
        device->AttachDeviceSide(coprocessor);
        device->AttachIoClient(coprocessor);
        before = Now();
        served = std::make_unique<ServedDevice>(device, sim::LineFaults{}, std::string{});
    }
    // Only while it is not served: the server's thread owns the device.
    State Now() const {
        RadioBytes radio{};
        std::copy(device->GetRadio().Eeprom().begin(), device->GetRadio().Eeprom().end(),
                  radio.begin());
        return {radio,
                device->Micro().Routing(),
                device->Micro().Snoop(),
                device->Micro().BatterySleep(),
                coprocessor->BootLoader().ProgramPresent(),
                coprocessor->BootLoader().ColdRestarts()};
    }
    std::shared_ptr<sim::Device> device;
    std::shared_ptr<sim::Coprocessor> coprocessor;
    State before;
    std::unique_ptr<ServedDevice> served;
};

struct Case {
    const char* name;
    const cli::Command& (*command)();
    std::vector<std::string> args;  // the port and the password option are added
    const char* password;           // on standard input with --password-stdin; null: none given
    const char* says;
};

TEST(AdminLevel, ARestrictedOperationWithoutThePasswordChangesNothing) {
    const test::AdminPassword admin;
    test::TempDir dir;
    // A configuration file whose only change is a field of the Admin level (Max Power).
    std::string file;
    {
        Client probe;
        RadioBytes image = probe.served->RadioEeprom();
        image[0x63] = 50;
        file = dir.Path() + "/maxpower.cfg";
        std::ofstream(file, std::ios::binary) << radio::FormatConfigFile(image, "");
    }
    const std::string hex = dir.Path() + "/firmware.hex";
    std::ofstream(hex, std::ios::binary) << ":020800000102F3\r\n:00000001FF\r\n";

    const std::string notAtAdmin = "needs the Admin level: type the administrator password";
    const Case cases[] = {
        {"a restricted radio field",
         &cli::RadioCommand,
         {"set", "mode=Host"},
         nullptr,
         notAtAdmin.c_str()},
        {"a restricted radio field, wrong password",
         &cli::RadioCommand,
         {"set", "maxPower=50"},
         "guess",
         "Incorrect Password!!!"},
        {"the routing switch",
         &cli::ConfigCommand,
         {"set", "routing=3"},
         nullptr,
         notAtAdmin.c_str()},
        {"a file with a restricted field",
         &cli::ConfigCommand,
         {"load", file},
         nullptr,
         "changing Max Power needs the Admin level"},
        {"erasing the coprocessor",
         &cli::PicCommand,
         {"erase", "--yes"},
         nullptr,
         notAtAdmin.c_str()},
        {"loading the coprocessor",
         &cli::PicCommand,
         {"load", hex, "--yes"},
         "guess",
         "Incorrect Password!!!"},
        {"restarting the coprocessor",
         &cli::PicCommand,
         {"reset", "--cold"},
         "",
         "Incorrect Password!!!"},
        {"the whole EEPROM", &cli::RadioCommand, {"dump"}, nullptr, notAtAdmin.c_str()},
        {"the encryption key",
         &cli::RadioCommand,
         {"show", "--json"},
         "guess",
         "Incorrect Password!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", client.served->Url()});
        test::CliInput input{"", admin.Settings()};
        if (c.password) {
            args.push_back("--password-stdin");
            input.text = std::string(c.password) + "\n";
        }
        const Outcome run = test::RunCli(c.command(), args, input);
        client.served->Stop();
        EXPECT_EQ(run.exit, cli::kExitDenied) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("encryptionKey"), std::string::npos) << run.out;
        EXPECT_TRUE(client.Now() == client.before);
    }

    // The same with the password: the change is made (a control that the cases above could
    // change the device at all).
    Client client;
    const Outcome granted =
        test::RunCli(cli::RadioCommand(),
                     {"set", "mode=Host", "--port", client.served->Url(), "--backup-dir",
                      dir.Path() + "/b", "--password-stdin"},
                     {std::string(test::AdminPassword::kPassword) + "\n", admin.Settings()});
    client.served->Stop();
    EXPECT_EQ(granted.exit, 0) << granted.out << granted.err;
    EXPECT_EQ(client.Now().radio[0x41], 0x01);  // Host
}

}  // namespace
}  // namespace kestrune
