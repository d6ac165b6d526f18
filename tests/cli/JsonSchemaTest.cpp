// Every --json output of kestrune against the one schema file of the repository
// (cli/kestrune-json.schema.json), checked by an independent validator: Debian's
// python3-jsonschema. Each command runs against simulated devices in the cases whose output
// differs in form (every family, a coprocessor in its boot loader, an invalid radio, the Admin
// level's key, raw and numeric Modbus items, a rate that cannot be measured).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/InfoCommand.h"
#include "cli/IoCalCommand.h"
#include "cli/LinktestCommand.h"
#include "cli/ModbusCommand.h"
#include "cli/PortsCommand.h"
#include "cli/RadioCommand.h"
#include "cli/RadioConfigCommands.h"
#include "cli/ScanCommand.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CliRun.h"
#include "tests/support/DevSimCable.h"
#include "tests/support/ServedDevice.h"
#include "tests/support/TempDir.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::RunCli;
using test::ServedDevice;

// The outputs of one test, each with the schema definition it must follow; Validate runs the
// validator over all of them at once.
class SchemaCheck {
public:
    // output: a command's standard output, which must be one JSON document.
    void Add(const std::string& definition, const std::string& label, const Outcome& run) {
        // A failing command still has its output saved and validated, so the report shows both its
        // nonzero exit with standard error and any schema problems in what it printed.
        EXPECT_EQ(run.exit, 0) << label << ": " << run.err;
        // Files are named by the order they were added (0.json, 1.json, and so on), so each index
        // in labels_ matches the file name the validator reports; ExpectValid and the refusal test
        // both depend on this naming.
        const std::string file = dir_.Path() + "/" + std::to_string(files_.size()) + ".json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the validator reads it. Binary mode writes the output's bytes unchanged.
        std::ofstream(file, std::ios::binary) << run.out;
        // Each document becomes one validator argument of the form "definition=path", naming the
        // schema definition it must follow.
        files_.push_back(definition + "=" + file);
        labels_.push_back(label);
    }
    // The validator's lines; its exit status in status.
    std::vector<std::string> Validate(int& status) {
        // One python3 run checks every collected document against the schema file. The validator
        // script and the schema path come from the macros KESTRUNE_JSON_VALIDATOR and
        // KESTRUNE_JSON_SCHEMA.
        std::vector<std::string> argv = {"/usr/bin/python3", KESTRUNE_JSON_VALIDATOR,
                                         KESTRUNE_JSON_SCHEMA};
        argv.insert(argv.end(), files_.begin(), files_.end());
        test::ChildProcess python;
        std::vector<std::string> lines;
        // status stays -1 when the interpreter cannot be started; ExpectValid then fails on it
        // with no lines to show.
        status = -1;
        // Standard output is piped so the summary can be read line by line; standard error is
        // inherited, so the validator's own errors appear in the test log.
        if (!python.Start(argv, test::ChildProcess::Stream::Pipe,
                          test::ChildProcess::Stream::Inherit))
            return lines;
        std::string line;
        // All lines are read until ReadLine returns false, and only then is Wait called, so the
        // child's output is drained before its exit status is taken.
        while (python.ReadLine(line, 60000))
            lines.push_back(line);
        status = python.Wait(10000);
        return lines;
    }
    void ExpectValid() {
        int status = 0;
        const std::vector<std::string> lines = Validate(status);
        // The validator knows only file paths, so the report adds a table from each numbered file
        // to the label of the command that produced it.
        std::string report;
        for (const std::string& line : lines)
            report += line + "\n";
        for (size_t i = 0; i < labels_.size(); ++i)
            report += std::to_string(i) + ".json: " + labels_[i] + "\n";
        EXPECT_EQ(status, 0) << report;
        // This stops the test before lines.back(), which must not be called on an empty vector.
        ASSERT_FALSE(lines.empty());
        // The summary must count every document added and report no problems; for example, after
        // six Add calls it must read "checked 6 documents, 0 problems".
        EXPECT_EQ(lines.back(),
                  "checked " + std::to_string(files_.size()) + " documents, 0 problems")
            << report;
    }

private:
    // The directory that holds the numbered output files for the validator.
    test::TempDir dir_;
    // The "definition=path" arguments, in the order they were added.
    std::vector<std::string> files_;
    // Labels indexed like the file numbers, used only in failure reports.
    std::vector<std::string> labels_;
};

TEST(JsonSchema, TheDeviceReadOutsFollowIt) {
    SchemaCheck check;
    // Each of the four families runs info, config show and radio show; the scan runs only on
    // family 2.
    for (int family = 1; family <= 4; ++family) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        // The same two hosts are set for every family, though only the family 2 device is scanned.
        config.hosts = {{3, 7, 100}, {3, 9, 30}};
        ServedDevice device(config);
        const std::string name = "family " + std::to_string(family);
        check.Add("deviceSettings", "info, " + name,
                  RunCli(cli::InfoCommand(), {"--port", device.Url(), "--json"}));
        check.Add("deviceSettings", "config show, " + name,
                  RunCli(cli::ConfigCommand(), {"show", "--port", device.Url(), "--json"}));
        check.Add("radioShow", "radio show, " + name,
                  RunCli(cli::RadioCommand(), {"show", "--port", device.Url(), "--json"}));
        // The scan runs once, so exactly one scan document enters this check.
        if (family == 2)
            check.Add(
                "scan", "scan, hosts on two channels",
                RunCli(cli::ScanCommand(), {"--port", device.Url(), "--network", "3", "--from", "6",
                                            "--to", "9", "--delay", "3", "--json"}));
    }
    {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        // With the coprocessor in its boot loader, info prints a different form of output, which
        // must still fit deviceSettings.
        config.io.firmware = sim::IoFirmware::BootLoader;
        ServedDevice device(config);
        check.Add("deviceSettings", "info, a coprocessor in its boot loader",
                  RunCli(cli::InfoCommand(), {"--port", device.Url(), "--json"}));
    }
    {
        // Older coprocessor firmware: its revision is read over Modbus, through the
        // pass-through.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.io.firmware = sim::IoFirmware::Older;
        config.io.revisionText = "7730617-005";
        // The device and coprocessor are built by hand rather than from the config alone, so that
        // the coprocessor itself can run Older firmware. The same coprocessor is attached both as
        // the device side and as the I/O client.
        auto device = std::make_shared<sim::Device>(config);
        sim::CoprocConfig coprocConfig = sim::CoprocConfigFrom(config.io);
        coprocConfig.firmware = sim::CoprocFirmware::Older;
        auto coproc = std::make_shared<sim::Coprocessor>(coprocConfig);
        device->AttachDeviceSide(coproc);
        device->AttachIoClient(coproc);
        ServedDevice served(device, {}, {});
        check.Add("deviceSettings", "config show, older coprocessor firmware",
                  RunCli(cli::ConfigCommand(), {"show", "--port", served.Url(), "--json"}));
    }
    {
        // An invalid radio (no mode, "14400") of version 1.5 (fields it does not have): radio
        // show exits 1 there, so its output is taken as it is.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.radioVersion = "1.5";
        config.radioBytes = {{0x42, 0xF0}, {0x41, 0x00}};
        ServedDevice device(config);
        Outcome odd = RunCli(cli::RadioCommand(), {"show", "--port", device.Url(), "--json"});
        // The expected exit status of 1 is checked and then cleared, so that Add's exit check
        // passes and only the form of the output is judged.
        EXPECT_EQ(odd.exit, 1);
        odd.exit = 0;
        check.Add("radioShow", "radio show, invalid values on a radio 1.5", odd);
        // The key at the Admin level.
        const test::AdminPassword admin;
        // The Admin password is supplied through --password-stdin as one newline-terminated line.
        Outcome keyed = RunCli(
            cli::RadioCommand(), {"show", "--port", device.Url(), "--json", "--password-stdin"},
            {std::string(test::AdminPassword::kPassword) + "\n", admin.Settings()});
        // The same invalid radio is still served, so this command also exits 1.
        EXPECT_EQ(keyed.exit, 1);
        // Before the schema check, the key is checked as text to appear as a JSON string value.
        EXPECT_NE(keyed.out.find("\"encryptionKey\": \""), std::string::npos) << keyed.out;
        keyed.exit = 0;
        check.Add("radioShow", "radio show at the Admin level", keyed);
    }
    // All documents of this test are validated in one run of the validator.
    check.ExpectValid();
}

TEST(JsonSchema, TheIoClientReadOutsFollowIt) {
    SchemaCheck check;
    sim::RegisterSimScheme();
    {
        // The wireless I/O client as the calibration program finds it, at 7E1.
        sim::IoClientConfig io;
        io.baudCode = 3;
        io.dataBits = 0;
        io.parity = 1;
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.io = io;
        auto device = std::make_unique<sim::Device>(config);
        auto coproc = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(io));
        device->AttachDeviceSide(coproc);
        device->AttachIoClient(coproc);
        sim::VirtualDevice line(std::move(device));
        std::ostringstream out, err;
        cli::CommandContext context{out, err};
        // The command is called directly with the line's clock instead of through RunCli, so its
        // exit code and both streams are gathered into an Outcome here.
        const int exit = cli::RunIoCalCommand({"info", "--port", line.PortName(), "--json"},
                                              context, line.Clock());
        check.Add("iocalInfo", "iocal info", {exit, out.str(), err.str()});
    }
    {
        // Modbus items of every width, and a write.
        sim::CoprocConfig config;
        config.baudCode = 5;
        config.address = 3;
        sim::Coprocessor coproc(config);
        sim::VirtualDevice line(coproc);
        // args is taken by value, so each call appends the shared port, baud, address and --json
        // options to its own copy.
        auto modbus = [&](std::vector<std::string> args) {
            for (const char* option :
                 {"--port", line.PortName().c_str(), "--baud", "38400", "--address", "3", "--json"})
                args.push_back(option);
            std::ostringstream out, err;
            cli::CommandContext context{out, err};
            const int exit = cli::RunModbusCommand(args, context, line.Clock());
            return Outcome{exit, out.str(), err.str()};
        };
        // Each read targets an item of a different kind, so every value form of modbusRead is
        // produced; the final write is checked against modbusWrite.
        check.Add("modbusRead", "read, the identity text", modbus({"read", "1"}));
        check.Add("modbusRead", "read, a calibration record", modbus({"read", "104"}));
        check.Add("modbusRead", "read, floats", modbus({"read", "83", "--count", "2"}));
        check.Add("modbusRead", "read, a word", modbus({"read", "78"}));
        check.Add("modbusRead", "read, a long", modbus({"read", "77"}));
        check.Add("modbusRead", "read, bytes", modbus({"read", "140", "--count", "2"}));
        check.Add("modbusWrite", "write, bytes", modbus({"write", "141", "200", "7"}));
    }
    check.ExpectValid();
}

TEST(JsonSchema, ThePortsAndTheLinkTestFollowIt) {
    SchemaCheck check;
    // The network port passed with --network appears in the listing, so the form of that entry is
    // checked as well.
    check.Add("ports", "ports with a network port",
              RunCli(cli::PortsCommand(), {"--json", "--network", "rfc2217://127.0.0.1:1"}));
    {
        std::ostringstream none;
        // An empty list gives the no-ports form without depending on which serial ports the host
        // has.
        cli::PrintPortsJson({}, none);
        check.Add("ports", "no ports", {0, none.str(), ""});
    }
    // The cable's two ends, A and B, come from a kestrune-devsim process.
    test::DevSimCable cable(KESTRUNE_DEVSIM, {});
    check.Add("linktest", "across the cable",
              RunCli(cli::LinktestCommand(), {"--send", cable.A(), "--receive", cable.B(),
                                              "--count", "20", "--baud", "115200", "--json"}));
    // With no receiving end no rate can be measured, which gives the output form without a rate.
    check.Add("linktest", "send only (no rate)",
              RunCli(cli::LinktestCommand(),
                     {"--send", cable.A(), "--count", "20", "--baud", "115200", "--json"}));
    check.ExpectValid();
}

// The check is no formality: outputs of the old forms (codes in place of values, fields in a
// list, a screen label) are refused.
TEST(JsonSchema, OutputsOfAnotherFormAreRefused) {
    SchemaCheck check;
    // Each of these hand-written documents in an older form is added with exit 0, so Add's exit
    // check passes and only the validator judges it.
    check.Add("deviceSettings", "codes and a screen label",
              {0,
               "{\"family\": 3, \"product\": \"x\", \"routingSwitch\": 2, \"modbus\": "
               "{\"baudCode\": 3, \"ioLabel\": \"Wireless I/O Revision:\"}}\n",
               ""});
    check.Add(
        "radioShow", "fields as a list",
        {0, "{\"family\": 2, \"fields\": [{\"key\": \"baud_rate\", \"value\": \"9600\"}]}\n", ""});
    check.Add(
        "scan", "a numeric end code",
        {0, "{\"network\": 3, \"from\": 0, \"to\": 55, \"endCode\": 0, \"hosts\": []}\n", ""});
    // Two arrays in one output are not a single JSON document.
    check.Add("ports", "two documents", {0, "[]\n[]\n", ""});
    int status = 0;
    const std::vector<std::string> lines = check.Validate(status);
    // The validator exits with 1 when it has found problems.
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix: the summary must still count all four documents.
    EXPECT_EQ(lines.back().rfind("checked 4 documents, ", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().find(", 0 problems"), std::string::npos) << lines.back();
    // Each of the four is refused.
    for (int i = 0; i < 4; ++i) {
        // Every numbered file must be named in some line, so each of the four was refused on its
        // own, not just one of them.
        const std::string file = "/" + std::to_string(i) + ".json";
        bool named = false;
        for (const std::string& line : lines)
            named = named || line.find(file) != std::string::npos;
        EXPECT_TRUE(named) << file;
    }
}

}  // namespace
}  // namespace kestrune
