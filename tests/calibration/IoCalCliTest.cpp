/*
 * Runs the iocal command line against a simulated device on a virtual line and checks its exit
 * code, its output and how it leaves the device. A parameterised suite runs "info" for family 3
 * with an answering or a silent coprocessor, for family 4, and for a port that cannot be opened.
 * Each case also checks that any pass-through was ended with a break. A further test feeds
 * malformed command lines. On non-Windows systems a forked child raises Ctrl-C during the
 * pass-through and checks that the command ends it and reports the interruption.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "cli/IoCalCommand.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kestrune {
namespace {

// One scenario of the suite; out and err are searched for as substrings, so an empty string always
// matches.
struct Case {
    const char* name;
    int family;  // 0: no device on the port
    bool json;
    int exitCode;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
    // Family 3 whose coprocessor never answers Modbus: the identity read after the
    // pass-through fails.
    bool silentCoprocessor = false;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class IoCalInfo : public ::testing::TestWithParam<Case> {};

TEST_P(IoCalInfo, ReportsWhatTheConnectionFound) {
    const Case& c = GetParam();
    sim::RegisterSimScheme();
    sim::IoClientConfig io;
    io.baudCode = 5;  // Modbus at 38400 as the maintenance port
    io.mode = 0;
    io.parity = 1;
    io.dataBits = 0;
    io.address = 17;
    // Family 0 still builds a family-1 device, but the command is pointed at "sim:none", so that
    // device is never reached.
    sim::DeviceConfig config = sim::DefaultDeviceConfig(c.family ? c.family : 1);
    config.maintBaud = 38400;
    config.io = io;
    auto owned = std::make_unique<sim::Device>(config);
    sim::Device& device = *owned;
    std::shared_ptr<sim::Coprocessor> coproc;
    // Modbus is answered only when a coprocessor is attached to both sides; the silent case leaves
    // it off so the identity read fails.
    if (c.family == 3 && !c.silentCoprocessor) {
        coproc = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(io));
        device.AttachDeviceSide(coproc);
        device.AttachIoClient(coproc);
    }
    // Moving the unique_ptr hands ownership to the line without moving the Device, so the device
    // reference stays valid for the checks below.
    sim::VirtualDevice line(std::move(owned));

    std::ostringstream out, err;
    cli::CommandContext context{out, err};
    std::vector<std::string> args = {"info", "--port",
                                     c.family ? line.PortName() : std::string("sim:none")};
    if (c.json)
        args.push_back("--json");
    // On failure, standard error is printed to show why the exit code differed.
    EXPECT_EQ(cli::RunIoCalCommand(args, context, line.Clock()), c.exitCode) << err.str();
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    // Left as found, whatever happened: a pass-through asked for was ended with a break.
    EXPECT_FALSE(device.InPassThrough());
    // Only family 3 enters a pass-through, so a break exit is expected exactly for those cases and
    // never for family 4 or the unopened port.
    EXPECT_EQ(device.LastPassThroughExit() == sim::Device::PassThroughExit::Break, c.family == 3);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, IoCalInfo,
    ::testing::Values(
        Case{"Json", 3, true, 0,
             "\"maintBaud\": 38400, \"maintBaudCode\": 5, \"ioRevision\": \"7730617-006\", "
             "\"ioRevisionNumber\": 6, \"factoryUnits\": \"Metric\", \"factoryUnitsCode\": 0, "
             "\"modbusBaud\": 38400, \"modbusBaudCode\": 5, \"modbusFormat\": \"7E1\", "
             "\"modbusDataBitsCode\": 0, \"modbusParityCode\": 1, \"modbusStopBitsCode\": 0, "
             "\"modbusMode\": \"ASCII\", \"modbusModeCode\": 0, \"modbusAddress\": 17}",
             ""},
        Case{"Text", 3, false, 0,
             "Identity:          7730617-006\nRevision:          6\nUnits:             "
             "Metric\nModbus:            38400 baud, 7 data bits, even parity, 1 stop bit, ASCII, "
             "address 17\n",
             ""},
        Case{"SilentCoprocessor", 3, false, 1, "", "ERROR-Modbus Query Failed", true},
        Case{"OtherFamily", 4, false, 1, "", "ERROR-Device Not Detected"},
        Case{"NoPort", 0, false, 3, "", "ERROR-Cannot open sim:none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IoCalInfo, BadCommandLines) {
    // An empty line, a missing port, a baud of 1000, an unknown flag and the calibrate verb must
    // each give the usage exit code and the usage text.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"info"},
                                                 {"info", "--port", "COM1", "--baud", "1000"},
                                                 {"info", "--port", "COM1", "--extra"},
                                                 {"calibrate"}}) {
        std::ostringstream out, err;
        cli::CommandContext context{out, err};
        VirtualClock clock;
        EXPECT_EQ(cli::RunIoCalCommand(args, context, clock), cli::kExitUsage);
        EXPECT_NE(err.str().find("Usage: kestrune iocal info"), std::string::npos);
    }
}

#ifndef _WIN32
// The I/O coprocessor, and a Ctrl-C as the first Modbus request reaches it: the device is
// passing the line through then.
class InterruptingCoprocessor final : public sim::Coprocessor {
public:
    using sim::Coprocessor::Coprocessor;
    // Raises SIGINT once, on the first character, then hands that character to the real
    // coprocessor so the request still proceeds.
    void OnCharacter(uint8_t c, uint64_t atUs, sim::ByteSink& out) override {
        if (!interrupted_) {
            interrupted_ = true;
            std::raise(SIGINT);
        }
        sim::Coprocessor::OnCharacter(c, atUs, out);
    }

private:
    bool interrupted_ = false;
};

// Ctrl-C while the device passes the line through to the I/O client: the command ends the
// pass-through before it ends, and says it was interrupted. Run in a child process with
// Ctrl-C's default action, which is what the command would otherwise meet.
TEST(IoCalInfo, CtrlCDuringThePassThroughEndsIt) {
    // Forks so that Ctrl-C's default action, terminating the process, can only kill the child and
    // not the test runner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Restores the default handler so that, if the command does not catch SIGINT, the child
        // dies by the signal, which the parent detects.
        std::signal(SIGINT, SIG_DFL);
        sim::RegisterSimScheme();
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        auto owned = std::make_unique<sim::Device>(config);
        sim::Device& device = *owned;
        auto coproc = std::make_shared<InterruptingCoprocessor>(sim::CoprocConfigFrom(config.io));
        device.AttachDeviceSide(coproc);
        device.AttachIoClient(coproc);
        sim::VirtualDevice line(std::move(owned));
        std::ostringstream out, err;
        cli::CommandContext context{out, err};
        const int exit =
            cli::RunIoCalCommand({"info", "--port", line.PortName()}, context, line.Clock());
        // Each distinct exit code names one failure cause, decoded in the parent's message.
        if (device.InPassThrough())
            ::_exit(10);
        if (exit != cli::kExitFailed)
            ::_exit(11);
        if (err.str().find("kestrune iocal: interrupted; the pass-through was ended") ==
            std::string::npos)
            ::_exit(12);
        ::_exit(out.str().empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by the signal means the command let Ctrl-C terminate it while the device was
    // still passing through.
    ASSERT_FALSE(WIFSIGNALED(status))
        << "ended by signal " << WTERMSIG(status) << " with the device passing through";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: left passing through, 11: wrong exit code, 12: no word of the interruption, "
           "13: the read-out printed";
}
#endif

}  // namespace
}  // namespace kestrune
