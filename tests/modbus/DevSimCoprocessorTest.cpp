// kestrune-devsim --coprocessor-only, reached by the kestrune tool's Modbus command over
// RFC 2217, both as separate programs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrune {
namespace {

using test::ChildProcess;
using test::TempDir;

// exit stays -1 when the program could not be started.
struct Outcome {
    int exit = -1;
    std::string out;  // standard output, lines joined with '\n'
};

// Runs a program to its end, its standard error shown in the test's log.
Outcome RunProgram(const std::vector<std::string>& argv) {
    ChildProcess process;
    Outcome run;
    if (!process.Start(argv, ChildProcess::Stream::Pipe, ChildProcess::Stream::Inherit))
        return run;
    std::string line;
    // Reads until ReadLine fails, at end of output or after 10 s without a line; then the exit
    // status is awaited for up to 5 s.
    while (process.ReadLine(line, 10'000))
        run.out += line + "\n";
    run.exit = process.Wait(5000);
    return run;
}

Outcome Modbus(std::vector<std::string> args) {
    // Puts the tool's path and its modbus subcommand ahead of the given arguments.
    args.insert(args.begin(), {KESTRUNE_CLI, "modbus"});
    return RunProgram(args);
}

// Starts the simulator with args and reads one URL per served device.
std::vector<std::string> Serve(ChildProcess& process, std::vector<std::string> args,
                               size_t devices) {
    args.insert(args.begin(), KESTRUNE_DEVSIM);
    std::vector<std::string> urls;
    if (!process.Start(args, ChildProcess::Stream::Pipe, ChildProcess::Stream::Inherit))
        return urls;
    const std::string prefix = "listening on ";
    // Reads exactly one line per device; each must start with the listening prefix for a local RFC
    // 2217 URL, and the URL is what follows the prefix. The min keeps substr in range on a short
    // line.
    for (size_t i = 0; i < devices; ++i) {
        const std::string line = process.ReadLine();
        EXPECT_EQ(line.rfind(prefix + "rfc2217://127.0.0.1:", 0), 0u) << line;
        urls.push_back(line.substr(std::min(prefix.size(), line.size())));
    }
    return urls;
}

TEST(DevSimCoprocessorOnly, AnswersTheModbusCommandAtItsOwnSettings) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string config = dir.Path() + "/coproc.conf";
    std::ofstream(config) << "family = 1  # ignored without the microcontroller\n"
                             "io_baud = 38400\nio_parity = even\nio_mode = ascii\n"
                             "io_address = 9\nio_revision = 7730617-007\n";

    ChildProcess devsim;
    // The defaults; then the config file, with the command line winning on mode and address.
    const std::vector<std::string> urls =
        Serve(devsim,
              {"--coprocessor-only", "--device", "--coprocessor-only", "--config", config,
               "--io-mode", "rtu", "--io-address", "17"},
              2);
    ASSERT_EQ(urls.size(), 2u);

    // Default settings: 9600 8N1, ASCII, address 192.
    Outcome run = Modbus(
        {"read", "1", "--width", "12", "--port", urls[0], "--mode", "ascii", "--address", "192"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "1, 37 37 33 30 36 31 37 2D 20 30 30 36  \"7730617- 006\"\n");

    // The rate and even parity come from the file, RTU and address 17 from the command line.
    run = Modbus({"read", "1", "--width", "12", "--port", urls[1], "--baud", "38400", "--format",
                  "8E1", "--mode", "rtu", "--address", "17"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "1, 37 37 33 30 36 31 37 2D 20 30 30 37  \"7730617- 007\"\n");
    // A write, read back.
    run = Modbus({"write", "78", "25", "--port", urls[1], "--baud", "38400", "--format", "8E1",
                  "--address", "17"});
    EXPECT_EQ(run.exit, 0);
    run = Modbus(
        {"read", "78", "--port", urls[1], "--baud", "38400", "--format", "8E1", "--address", "17"});
    EXPECT_EQ(run.exit, 0);
    // The value 25 written to 78 just before reads back.
    EXPECT_EQ(run.out, "78,      25\n");

    // At the file's address, or at another rate or format, nothing answers.
    const std::vector<std::vector<std::string>> wrong = {
        {"--baud", "38400", "--format", "8E1", "--address", "9"},
        {"--baud", "9600", "--format", "8E1", "--address", "17"},
        {"--baud", "38400", "--format", "8N1", "--address", "17"},
    };
    // Each row differs from the working settings in one point; the 200 ms time-out keeps each
    // failure short, and exit 1 marks a failed exchange.
    for (const auto& line : wrong) {
        std::vector<std::string> args = {"read", "78", "--port", urls[1], "--timeout", "200"};
        args.insert(args.end(), line.begin(), line.end());
        EXPECT_EQ(Modbus(args).exit, 1) << line[1] << " " << line[3] << " " << line[5];
    }
    // The simulator must still be running and stop cleanly.
    EXPECT_EQ(devsim.Stop(), 0);
}

TEST(DevSimCoprocessorOnly, HelpAndBadOptions) {
    const Outcome help = RunProgram({KESTRUNE_DEVSIM, "--help"});
    EXPECT_EQ(help.exit, 0);
    // Help must name every coprocessor option.
    for (const char* option : {"--coprocessor-only", "--io-baud", "--io-mode", "--io-address"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    // All rows must exit 2: options for the microcontroller with --coprocessor-only, values out of
    // range, a value holding a newline and a second setting, and an --io option without
    // --coprocessor-only.
    const std::vector<std::vector<std::string>> bad = {
        {"--coprocessor-only", "--baud", "19200"},
        {"--coprocessor-only", "--family", "3"},
        {"--coprocessor-only", "--io-address", "300"},
        {"--coprocessor-only", "--io-mode", "tcp"},
        {"--coprocessor-only", "--io-baud", "14400"},
        {"--coprocessor-only", "--io-mode", "rtu\nio_address = 5"},
        {"--family", "2", "--io-address", "5"},
    };
    for (std::vector<std::string> args : bad) {
        args.insert(args.begin(), KESTRUNE_DEVSIM);
        EXPECT_EQ(RunProgram(args).exit, 2) << args[2] << " " << args[3];
    }
}

}  // namespace
}  // namespace kestrune
