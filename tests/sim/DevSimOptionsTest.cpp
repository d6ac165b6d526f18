/*
 * Checks ParseProgramOptions and TakeLineConfigKeys. It covers how arguments split into per-device
 * groups, which arguments are refused with an error, and how config-file keys are either taken for
 * the line or passed on as device text, with the command line overriding the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/DevSimOptions.h"

namespace kestrune::sim {
namespace {

// A --device flag ends one device's group and starts the next, so each group keeps its own listen
// address, fault, latency and passed-on options.
TEST(SimDevSimOptions, DeviceGroupsTakeTheirOwnOptions) {
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseProgramOptions(
        {"--listen", "127.0.0.1:4000", "--family", "3", "--fault", "silent", "--device", "--listen",
         "localhost:0", "--latency-ms", "7", "--fault", "drop:5", "--baud", "19200"},
        options, error))
        << error;
    ASSERT_EQ(options.devices.size(), 2u);
    const DeviceOptions& a = options.devices[0];
    const DeviceOptions& b = options.devices[1];
    EXPECT_EQ(a.listenPort, 4000);
    EXPECT_TRUE(a.faults.silent);
    // Without --latency-ms the first group reports 1000 µs; the second group's 7 ms comes back as
    // 7000 µs.
    EXPECT_EQ(a.LatencyUs(), 1000u);
    // Options the parser does not take itself, such as --family and --baud, stay with their group
    // as name-value pairs.
    EXPECT_EQ(a.deviceOptions, (decltype(a.deviceOptions){{"--family", "3"}}));
    // "localhost" is stored as 127.0.0.1.
    EXPECT_EQ(b.listenHost, "127.0.0.1");
    EXPECT_EQ(b.listenPort, 0);
    EXPECT_FALSE(b.faults.silent);
    EXPECT_EQ(b.faults.dropAfter, 5u);
    EXPECT_EQ(b.LatencyUs(), 7000u);
    EXPECT_EQ(b.deviceOptions, (decltype(b.deviceOptions){{"--baud", "19200"}}));
}

TEST(SimDevSimOptions, BadArgumentsAreNamed) {
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "0.0.0.0:4000"},  // not loopback: no authentication on the protocol
        {"--listen", "192.168.1.5:1"},
        {"--listen", "127.0.0.1:70000"},
        {"--latency-ms", "-1"},
        {"--fault", "lose:to-host"},
        {"--transcript"},
        {"--frobnicate", "1"},
        {"stray"},
        {"--config", "/nonexistent/devsim.conf"},
        {"--config", "/tmp"},       // a directory
        {"--config", "/dev/zero"},  // would be read without end
    };
    // Each set must fail and leave a non-empty error; the first argument names the failing case in
    // the output.
    for (const auto& args : cases) {
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ParseProgramOptions(args, options, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimDevSimOptions, ConfigFileLineKeysAreTakenAndTheRestPassedOn) {
    // The process id in the name keeps separate test processes from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("devsim-options-" + std::to_string(::getpid()) + ".conf");
    {
        std::ofstream file(path);
        file << "# a device\nfamily = 3\nlatency_ms = 4\nfault = lose:to-device:2\n"
                "transcript = /tmp/x.log\nproduct = Test\n";
    }
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseProgramOptions({"--config", path.string(), "--latency-ms", "2"}, options, error))
        << error;
    // The file is removed right after parsing, so everything checked below was taken from it
    // during ParseProgramOptions.
    std::filesystem::remove(path);
    const DeviceOptions& d = options.devices[0];
    EXPECT_EQ(d.LatencyUs(), 2000u);  // the command line wins
    ASSERT_EQ(d.faults.bytes.size(), 1u);
    // "fault = lose:to-device:2" becomes one byte fault with n equal to 2.
    EXPECT_EQ(d.faults.bytes[0].n, 2u);
    EXPECT_EQ(d.transcriptPath, "/tmp/x.log");
    // The device's keys stay on their lines, the line's keys are blanked.
    EXPECT_EQ(d.deviceConfigText, "# a device\nfamily = 3\n\n\n\nproduct = Test\n");

    // A latency that is not a number must fail with an error starting with the file name and line
    // number.
    std::string text = "latency_ms = soon\n";
    DeviceOptions bad;
    EXPECT_FALSE(TakeLineConfigKeys("f.conf", text, bad, error));
    EXPECT_EQ(error.rfind("f.conf line 1: ", 0), 0u) << error;
}

}  // namespace
}  // namespace kestrune::sim
