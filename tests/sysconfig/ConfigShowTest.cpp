/*
 * Runs the config show command against a served simulated device and checks its text and JSON
 * reports for families 1 and 3, then checks the exit codes for bad command lines and an unopenable
 * port. Each run goes through Execute, which hands a fresh command object and the argument list to
 * the shared CLI runner and returns its exit code with the captured output and error text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/ConfigShowCommand.h"
#include "sysconfig/FamilyTraits.h"
#include "tests/support/CliRun.h"
#include "tests/support/ServedDevice.h"

namespace kestrune {
namespace {

using test::Outcome;
using test::ServedDevice;

Outcome Execute(std::vector<std::string> args) {
    return test::RunCli(cli::ConfigShowCommand(), std::move(args));
}

TEST(ConfigShow, PrintsTheFamilysSettingsByName) {
    for (int family : {1, 3}) {
        SCOPED_TRACE(family);
        sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        // 99 tenths of a volt, so the text report is expected to show 9.9 V; 42 is looked for
        // later as the JSON modbusAddress.
        config.batterySleep = 99;
        config.io.address = 42;
        ServedDevice device(config);

        const Outcome text = Execute({"show", "--port", device.Url()});
        ASSERT_EQ(text.exit, 0) << text.err;
        EXPECT_NE(text.out.find("routingSwitch:    " + std::to_string(config.routing) + "  ("),
                  std::string::npos)
            << text.out;
        // The snoop setting is expected in the text only for family 1, and the battery threshold
        // only for family 3.
        EXPECT_EQ(text.out.find("snoop:") != std::string::npos, family == 1);
        EXPECT_EQ(text.out.find("batterySleep:     99  ( 9.9 V)") != std::string::npos, family == 3)
            << text.out;

        const Outcome json = Execute({"show", "--port", device.Url(), "--json"});
        ASSERT_EQ(json.exit, 0) << json.err;
        // rfind with position 0 can only match at the start, so this checks that the JSON begins
        // with the family number, the name from TraitsOf at the zero-based index family - 1, and
        // then the product.
        EXPECT_EQ(json.out.rfind("{\"family\": " + std::to_string(family) + ", \"familyName\": \"" +
                                     TraitsOf(family - 1).familyItem +
                                     "\", \"settings\": {\"product\": \"" + config.product,
                                 0),
                  0u)
            << json.out;
        EXPECT_NE(json.out.find("\"partNumber\": \"" + config.partNumber + "\""),
                  std::string::npos);
        EXPECT_EQ(json.out.find("\"modbusAddress\": 42, ") != std::string::npos, family == 3)
            << json.out;
        // Real units, formats as a technician reads them, each code beside its value.
        EXPECT_NE(json.out.find("\"maintBaud\": 9600, \"maintBaudCode\": 3"), std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find(family == 1 ? "\"devicePort\": \"RS232\", \"devicePortCode\": 0"
                                            : "\"devicePort\": \"RS485\", \"devicePortCode\": 2"),
                  std::string::npos);
        EXPECT_EQ(json.out.find("\"batterySleepVolts\": 9.9, \"batteryWakeVolts\": 10.9") !=
                      std::string::npos,
                  family == 3);
        if (family == 3) {
            EXPECT_NE(json.out.find("\"modbusBaud\": 9600, \"modbusBaudCode\": 3, "
                                    "\"modbusFormat\": \"8N1\", \"modbusDataBitsCode\": 1, "
                                    "\"modbusParityCode\": 0, \"modbusStopBitsCode\": 0, "
                                    "\"modbusMode\": \"ASCII\", \"modbusModeCode\": 0"),
                      std::string::npos)
                << json.out;
            EXPECT_NE(json.out.find("\"hostTimeoutSeconds\": 0, \"factoryUnits\": \"Metric\""),
                      std::string::npos);
        }
        // The JSON report is expected to end with a newline.
        EXPECT_EQ(json.out.back(), '\n');
    }
}

TEST(ConfigShow, BadCommandLinesAndPorts) {
    // Exit code 2 marks an unusable command line: no verb, an unknown verb, show without --port,
    // or an unknown option; 3 marks a port that cannot be opened.
    EXPECT_EQ(Execute({}).exit, 2);
    EXPECT_EQ(Execute({"list"}).exit, 2);
    EXPECT_EQ(Execute({"show"}).exit, 2);
    EXPECT_EQ(Execute({"show", "--port", "COM1", "--bogus"}).exit, 2);
    const Outcome run = Execute({"show", "--port", "/nonexistent/port"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_NE(run.err.find("cannot open port /nonexistent/port"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
