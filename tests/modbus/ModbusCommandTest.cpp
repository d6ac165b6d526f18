/*
 * Drives RunModbusCommand in-process against a sim::Coprocessor reached through a
 * sim::VirtualDevice, with the command waiting on the device's clock. Run empties both streams
 * before each call, so every check sees only that run's output and error text. Line appends the
 * device's port name, 38400 baud and address 3, matching the coprocessor's configured baud code 5
 * and address 3. Several tests rewrite the coprocessor's settings record mid-test, so later runs
 * in that test must pass the new mode and format. Exit codes separate usage errors, unopenable
 * ports and failed exchanges.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/ModbusCommand.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"

namespace kestrune::cli {
namespace {

// "kestrune modbus" against the simulated coprocessor on an in-process line.
class ModbusCommandTest : public ::testing::Test {
protected:
    ModbusCommandTest() : coproc_(Config()), device_(coproc_) {
        // Zero noise makes analog readings exact, so printed values can be compared as text.
        coproc_.Registers().SetNoise(0.0f, 0.0f);
        // Lets the command open the sim: port names the virtual device hands out.
        sim::RegisterSimScheme();
    }

    static sim::CoprocConfig Config() {
        sim::CoprocConfig config;
        config.baudCode = 5;
        config.address = 3;
        return config;
    }

    // Returns the command's exit code; out_ and err_ then hold only this run's text.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        CommandContext context{out_, err_};
        return RunModbusCommand(args, context, device_.Clock());
    }

    std::vector<std::string> Line(std::vector<std::string> args) const {
        for (const char* option :
             {"--port", device_.PortName().c_str(), "--baud", "38400", "--address", "3"})
            args.push_back(option);
        return args;
    }

    sim::Coprocessor coproc_;
    sim::VirtualDevice device_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ModbusCommandTest, ReadPrintsItemsByWidthClass) {
    coproc_.Registers().Ai(0).signalVolts = 3.0f;
    EXPECT_EQ(Run(Line({"read", "78"})), kExitOk) << err_.str();
    // Each register is printed by its width class: a word right-aligned, floats with six decimals,
    // bytes in hex, and the identity as hex bytes followed by its text.
    EXPECT_EQ(out_.str(), "78,       5\n");
    EXPECT_EQ(Run(Line({"read", "83", "--count", "2"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "83,  3.000000\n84, 50.000000\n");
    EXPECT_EQ(Run(Line({"read", "77"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "77,      12\n");
    EXPECT_EQ(Run(Line({"read", "140", "--count", "2"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "140, 0x0\n141, 0x0\n");
    EXPECT_EQ(Run(Line({"read", "1", "--width", "12"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "1, 37 37 33 30 36 31 37 2D 20 30 30 36  \"7730617- 006\"\n");
}

// The register map gives the identity its 12 bytes; a reply of another size than the request
// asked for is reported as such, in either framing.
TEST_F(ModbusCommandTest, IdentityByTheMapAndRepliesOfTheWrongSize) {
    EXPECT_EQ(Run(Line({"read", "1"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "1, 37 37 33 30 36 31 37 2D 20 30 30 36  \"7730617- 006\"\n");

    // Asking for 4 bytes of a 12-byte item fails as a size mismatch, not as a missing reply.
    EXPECT_EQ(Run(Line({"read", "1", "--width", "4"})), kExitFailed);
    EXPECT_NE(err_.str().find("12 data bytes where 4 were expected"), std::string::npos)
        << err_.str();
    EXPECT_EQ(err_.str().find("no valid reply"), std::string::npos) << err_.str();

    // Baud code, data bits (1 = 8), parity, mode (0 = ASCII), stop bits, address.
    const uint8_t ascii8N1[6] = {5, 1, 0, 0, 0, 3};
    // From here the coprocessor frames in ASCII at the same rate and address, so the next run must
    // pass --mode ascii.
    ASSERT_TRUE(coproc_.WriteSettingsRecord(ascii8N1, 6));
    EXPECT_EQ(Run(Line({"read", "1", "--width", "16", "--mode", "ascii"})), kExitFailed);
    EXPECT_NE(err_.str().find("12 data bytes where 16 were expected"), std::string::npos)
        << err_.str();
}

TEST_F(ModbusCommandTest, WriteTakesValuesByWidthClass) {
    EXPECT_EQ(Run(Line({"write", "144", "0x0001"})), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "ok\n");
    // Writing 0x0001 to 144 sets the English flag.
    EXPECT_TRUE(coproc_.Registers().English());
    // Two values fill 141 and 142, read back in hex: 200 as 0xc8.
    EXPECT_EQ(Run(Line({"write", "141", "200", "7"})), kExitOk) << err_.str();
    EXPECT_EQ(Run(Line({"read", "141", "--count", "2"})), kExitOk);
    EXPECT_EQ(out_.str(), "141, 0xc8\n142, 0x7\n");
    // Two floats land on consecutive items, read back as the output's minimum and maximum mA.
    EXPECT_EQ(Run(Line({"write", "111", "3.5", "21"})), kExitOk) << err_.str();
    EXPECT_FLOAT_EQ(coproc_.Registers().Ao().minMa, 3.5f);
    EXPECT_FLOAT_EQ(coproc_.Registers().Ao().maxMa, 21.0f);
}

TEST_F(ModbusCommandTest, AsciiWithSevenDataBits) {
    sim::CoprocConfig config = Config();
    config.mode = 0;
    config.dataBits = 0;
    config.parity = 1;
    // Seven data bits (code 0) with parity code 1, which the run below reaches as 7E1.
    const uint8_t settings[6] = {5, 0, 1, 0, 0, 3};
    ASSERT_TRUE(coproc_.WriteSettingsRecord(settings, 6));
    EXPECT_EQ(Run(Line({"read", "78", "--mode", "ascii", "--format", "7E1"})), kExitOk)
        << err_.str();
    EXPECT_EQ(out_.str(), "78,       5\n");
    // At 8N1 the coprocessor hears nothing it can use: the message names the settings tried
    // and what to check.
    EXPECT_EQ(Run(Line({"read", "78", "--mode", "ascii", "--timeout", "100"})), kExitFailed);
    EXPECT_NE(err_.str().find("no valid reply to the read of register 78 from address 3 (ASCII, "
                              "38400 baud, 8N1): the I/O client answers only at its own "
                              "settings; check --address, --mode, --baud and --format"),
              std::string::npos)
        << err_.str();
}

// The I/O client's exception replies are named as refusals, in either framing, for reads and
// writes: the settings were right, the request was not.
TEST_F(ModbusCommandTest, RefusalsNameTheException) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"read", "200"}, "refused the read of register 200: exception 2 (illegal data address)"},
        {{"write", "200", "1"},
         "refused the write of register 200: exception 2 (illegal data address)"},
        {{"write", "104", "1"}, "refused the write of register 104: exception 3"},
    };
    // RTU runs first at the default settings; the record written for ASCII stays in force
    // afterwards.
    for (const char* mode : {"rtu", "ascii"}) {
        if (std::string(mode) == "ascii") {
            // Baud code, data bits (1 = 8), parity, mode (0 = ASCII), stop bits, address.
            const uint8_t ascii8N1[6] = {5, 1, 0, 0, 0, 3};
            ASSERT_TRUE(coproc_.WriteSettingsRecord(ascii8N1, 6));
        }
        for (const Case& c : cases) {
            std::vector<std::string> args = Line(c.args);
            args.insert(args.end(), {"--mode", mode});
            SCOPED_TRACE(std::string(mode) + " " + c.args[0] + " " + c.args[1]);
            EXPECT_EQ(Run(args), kExitFailed);
            EXPECT_NE(err_.str().find("the I/O client at address 3 " + std::string(c.message)),
                      std::string::npos)
                << err_.str();
            EXPECT_EQ(err_.str().find("no valid reply"), std::string::npos) << err_.str();
        }
    }
}

TEST_F(ModbusCommandTest, FailuresAndBadCommandLines) {
    // An unknown sim: name and a missing device node both end as kExitNoPort.
    EXPECT_EQ(Run({"read", "78", "--port", "sim:nothing-here"}), kExitNoPort);
    EXPECT_EQ(Run({"read", "78", "--port", "/nonexistent/tty"}), kExitNoPort);
    // The reason, not only the name.
    EXPECT_NE(err_.str().find("cannot open port /nonexistent/tty: "), std::string::npos)
        << err_.str();

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"read", "78"}, "--port NAME is required"},
        {Line({"read", "x78"}), "no register number"},
        {Line({"read", "78", "--mode", "tcp"}), "--mode wants rtu or ascii"},
        {{"read", "78", "--port", device_.PortName(), "--baud", "14400"}, "--baud wants one of"},
        {Line({"read", "78", "--format", "9N1"}), "--format wants"},
        {Line({"read", "1", "--width", "300"}), "--width wants"},
        {Line({"read", "104", "--width", "45", "--count", "6"}), "more data than one reply"},
        {Line({"write", "141", "300"}), "\"300\" is not a valid value"},
        {Line({"write", "98", "fast"}), "\"fast\" is not a valid value"},
        {Line({"write", "98"}), "at least one value"},
        {Line({"erase", "98"}), "unknown action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Run(c.args), kExitUsage);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
    // Every usage error is found before a request is sent, so the coprocessor has answered
    // nothing.
    EXPECT_EQ(coproc_.Answered(), 0u);  // no bad command line reached it
}

}  // namespace
}  // namespace kestrune::cli
