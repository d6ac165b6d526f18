/*
 * Tests the command-line tool's JSON escaping, its port listing in JSON and table form, and its
 * ping command. The ping cases form a parameter table run against scripted ports on a virtual
 * clock. Each case checks the exit code, standard output and a part of the error text, and checks
 * the line settings only where the port was opened.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/PingCommand.h"
#include "cli/PortsCommand.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune::cli {
namespace {

TEST(CliJson, EscapesStrings) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("tab\there\x01"), "\"tab\\there\\u0001\"");
    EXPECT_EQ(JsonString("Gr\xC3\xBC\xC3\x9F"), "\"Gr\xC3\xBC\xC3\x9F\"");  // UTF-8 kept
    // A byte that does not form valid UTF-8 is escaped as the code point of the same value; the
    // next line shows a lead byte cut off at the end of the string treated the same way.
    EXPECT_EQ(JsonString("Port \xFC"), "\"Port \\u00fc\"");  // 8-bit text read as Latin-1
    EXPECT_EQ(JsonString("cut \xC3"), "\"cut \\u00c3\"");
}

TEST(CliPorts, JsonAndTable) {
    std::vector<SSerInfo> ports(2);
    ports[0].portName = "COM1";
    ports[0].description = "Communications Port";
    ports[1].portName = "ttyUSB0";
    // The quotes are escaped in the JSON output but printed as they are in the table.
    ports[1].description = "FT232R \"USB\"";
    ports[1].usbDevice = true;
    ports[1].unavailable = true;

    std::ostringstream json;
    PrintPortsJson(ports, json);
    EXPECT_EQ(json.str(),
              "[\n"
              "  {\"name\": \"COM1\", \"usb\": false, \"inUse\": false, \"description\": "
              "\"Communications Port\"},\n"
              "  {\"name\": \"ttyUSB0\", \"usb\": true, \"inUse\": true, \"description\": "
              "\"FT232R \\\"USB\\\"\"}\n"
              "]\n");
    std::ostringstream empty;
    PrintPortsJson({}, empty);
    EXPECT_EQ(empty.str(), "[]\n");

    std::ostringstream table;
    PrintPortsTable(ports, table);
    // Each column is as wide as its widest entry, heading included, plus two spaces: "ttyUSB0" has
    // seven characters, so the name column is nine wide.
    EXPECT_EQ(table.str(),
              "NAME     USB  IN USE  DESCRIPTION\n"
              "COM1     no   no      Communications Port\n"
              "ttyUSB0  yes  yes     FT232R \"USB\"\n");
}

struct PingCase {
    const char* name;
    std::vector<std::string> args;
    bool answers;
    int exitCode;
    std::string out;
    std::string errPart;
};
// Makes gtest print only the case name instead of the struct's bytes.
void PrintTo(const PingCase& c, std::ostream* os) {
    *os << c.name;
}

class CliPing : public ::testing::TestWithParam<PingCase> {};

TEST_P(CliPing, ReportsOutcome) {
    VirtualClock clock;
    // Only the port "dev" exists under the "clitest" scheme, so "clitest:nothing" fails to open.
    test::ScriptedPorts ports(clock, "clitest");
    test::ScriptedTransport& line = ports.Add("dev");
    // Without this reply the line stays silent, and the ping ends in kExitFailed.
    if (GetParam().answers)
        line.WhenWritten({0x80}, {0x90});

    std::ostringstream out, err;
    CommandContext context{out, err};
    EXPECT_EQ(PingCommand().run(GetParam().args, context), GetParam().exitCode);
    EXPECT_EQ(out.str(), GetParam().out);
    // An empty errPart is found at position 0, so the check then passes whatever was written to
    // err.
    EXPECT_NE(err.str().find(GetParam().errPart), std::string::npos) << err.str();
    if (GetParam().exitCode == kExitOk || GetParam().exitCode == kExitFailed) {
        // Among the cases that reach this check, only "rate" has more than two arguments, so it
        // expects 19200 baud.
        EXPECT_EQ(line.Settings(), (LineSettings{GetParam().args.size() > 2 ? 19200u : 9600u}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPing,
    ::testing::Values(
        PingCase{"ok", {"--port", "clitest:dev"}, true, kExitOk, "ok\n", ""},
        PingCase{"rate", {"--port", "clitest:dev:", "--baud", "19200"}, true, kExitOk, "ok\n", ""},
        PingCase{"silent",
                 {"--port", "clitest:dev"},
                 false,
                 kExitFailed,
                 "",
                 "no device answered on clitest:dev at 9600 baud, 8N1: check that the cable is "
                 "on the device's maintenance port"},
        PingCase{"no_port",
                 {"--port", "clitest:nothing"},
                 true,
                 kExitNoPort,
                 "",
                 "cannot open port clitest:nothing: port not found"},
        PingCase{"missing_port", {}, true, kExitUsage, "", "--port NAME is required"},
        PingCase{"bad_baud",
                 {"--port", "clitest:dev", "--baud", "fast"},
                 true,
                 kExitUsage,
                 "",
                 "--baud"},
        PingCase{"stray",
                 {"--port", "clitest:dev", "extra"},
                 true,
                 kExitUsage,
                 "",
                 "unexpected argument \"extra\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::cli
