/*
 * Launches the test server named by DEVSIM_TEST_SERVER as a child process and checks it against
 * its address line, signals, help, bad options and an in-process VirtualDevice built on FramePeer.
 * Each test reads the printed address with ListeningUrl, opens it through OpenSerialTransport and
 * pings it. The tests cover side-by-side devices, one client per device, a drop fault and a
 * pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/transport/TransportFactory.h"
#include "sim/SimTransport.h"
#include "tests/sim/ProgramLaunch.h"
#include "tests/sim/TestPeers.h"
#include "tests/support/ChildProcess.h"

namespace kestrune::sim {
namespace {

using kestrune::test::ChildProcess;
using kestrune::test::TempDir;
using Bytes = std::vector<uint8_t>;

namespace fs = std::filesystem;

bool Launch(ChildProcess& process, std::vector<std::string> args) {
    return test::LaunchProgram(DEVSIM_TEST_SERVER, process, std::move(args));
}

// A failed open is reported as a test failure, and the transport comes back null.
std::unique_ptr<SerialTransport> OpenPort(const std::string& name) {
    OpenOutcome outcome = OpenSerialTransport(name);
    EXPECT_EQ(outcome.error, OpenError::None) << name << ": " << outcome.detail;
    return std::move(outcome.transport);
}

Bytes ReadAll(SerialTransport& port) {
    Bytes bytes(512);
    size_t count = 0;
    port.Read(bytes.data(), bytes.size(), count);
    bytes.resize(count);
    return bytes;
}

// Sends the ping byte 0x80, waits up to waitMs for a first byte, and returns whatever one read
// takes.
Bytes Ping(SerialTransport& port, uint32_t waitMs = 300) {
    const uint8_t ping = 0x80;
    port.Write(&ping, 1);
    port.WaitForInput(1, waitMs);
    return ReadAll(port);
}

// A ping, a wrong-rate ping and a status request; every byte received, in order.
Bytes Scenario(SerialTransport& port) {
    Bytes received;
    auto take = [&](const Bytes& b) { received.insert(received.end(), b.begin(), b.end()); };
    EXPECT_TRUE(port.Configure({9600}));
    // The purge drops anything left from before, so only this scenario's bytes are collected.
    port.Purge(true, true);
    take(Ping(port));
    EXPECT_TRUE(port.Configure({19200}));
    take(Ping(port));
    EXPECT_TRUE(port.Configure({9600}));
    const Bytes status = {0x5A, 0x0B, 0x00, 0x00, 0x9B};
    port.Write(status.data(), status.size());
    // The status reply is eight bytes: four header bytes, a three-byte payload and one last byte.
    port.WaitForInput(8, 2000);
    take(ReadAll(port));
    return received;
}

// The byte lines of a transcript without their times.
std::vector<std::string> ByteEvents(const std::string& transcript) {
    std::vector<std::string> events;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        std::string rest = line.substr(space + 1);
        if (rest.rfind("to-", 0) == 0)
            events.push_back(rest);
    }
    return events;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SimDevSimProgram, PrintsItsPortFirstAndStopsCleanlyOnSignals) {
    // Each signal gets its own process, and each must end with status 0 after answering a ping.
    for (int sig : {SIGTERM, SIGINT}) {
        ChildProcess process;
        ASSERT_TRUE(Launch(process, {}));
        std::string url = test::ListeningUrl(process);
        ASSERT_FALSE(url.empty());
        auto port = OpenPort(url);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(Ping(*port), Bytes{0x90});
        EXPECT_EQ(process.Stop(sig), 0);
    }
}

TEST(SimDevSimProgram, HelpAndBadOptions) {
    ChildProcess help;
    ASSERT_TRUE(Launch(help, {"--help"}));
    // The first line of --help output must start with the usage text, and the program must exit
    // with 0; a listen address that is not loopback must exit with 2.
    EXPECT_EQ(help.ReadLine().rfind("Usage: kestrune-devsim", 0), 0u);
    EXPECT_EQ(help.Wait(), 0);
    ChildProcess bad;
    ASSERT_TRUE(Launch(bad, {"--listen", "0.0.0.0:0"}));
    EXPECT_EQ(bad.Wait(), 2);
}

TEST(SimDevSimProgram, SameScenarioSameBytesInProcessAndOverTheNetwork) {
    std::ostringstream inProcessText;
    Transcript transcript(inProcessText);
    VirtualDevice device(std::make_unique<testing::FramePeer>());
    device.Line().SetTranscript(&transcript);
    Bytes inProcess;
    {
        OpenOutcome outcome = device.Open();
        ASSERT_NE(outcome.transport, nullptr);
        inProcess = Scenario(*outcome.transport);
    }
    // 0x90 answers the first ping, the 19200 ping gets nothing, and the eight-byte status frame
    // follows; its bytes after the ping answer sum to 0x100.
    EXPECT_EQ(inProcess, (Bytes{0x90, 0x5A, 0x0B, 0x03, 0x00, 0x35, 0x00, 0x02, 0x61}));

    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "transcript";
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--transcript", path.string()}));
    std::string url = test::ListeningUrl(process);
    Bytes overNetwork;
    {
        auto port = OpenPort(url);
        ASSERT_NE(port, nullptr);
        overNetwork = Scenario(*port);
    }
    EXPECT_EQ(process.Stop(), 0);
    EXPECT_EQ(overNetwork, inProcess);
    EXPECT_EQ(ByteEvents(ReadFile(path)), ByteEvents(inProcessText.str()));
}

// The first device keeps the default rate, and the group after --device runs at 19200; the two
// addresses are read in the order they are printed.
TEST(SimDevSimProgram, DevicesSideBySideKeepTheirOwnSettings) {
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--device", "--baud", "19200"}));
    std::string first = test::ListeningUrl(process);
    std::string second = test::ListeningUrl(process);
    ASSERT_NE(first, second);
    auto a = OpenPort(first);
    auto b = OpenPort(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Ping(*b), Bytes{});  // 9600 to a device at 19200
    ASSERT_TRUE(b->Configure({19200}));
    EXPECT_EQ(Ping(*b), Bytes{0x90});
    EXPECT_EQ(Ping(*a), Bytes{0x90});
    EXPECT_EQ(process.Stop(), 0);
}

TEST(SimDevSimProgram, OneClientAtATimeAndTheDeviceOutlivesIt) {
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {}));
    std::string url = test::ListeningUrl(process);
    auto first = OpenPort(url);
    ASSERT_NE(first, nullptr);
    // Even parity does not match the device's line, so this ping goes unanswered.
    ASSERT_TRUE(first->Configure({9600, 8, Parity::Even}));
    EXPECT_EQ(Ping(*first), Bytes{});  // the device runs 8N1
    OpenOutcome second = OpenSerialTransport(url);
    // The second open may or may not succeed, so the check runs only when a transport was
    // returned.
    if (second.transport) {
        // The server closed the connection at once: nothing gets through.
        EXPECT_EQ(Ping(*second.transport, 200), Bytes{});
    }
    first->Close();
    auto again = OpenPort(url);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->Configure({9600}));
    // After the first client closes, a new client gets answers again.
    EXPECT_EQ(Ping(*again), Bytes{0x90});
    EXPECT_EQ(process.Stop(), 0);
}

TEST(SimDevSimProgram, DropFaultClosesTheConnectionOnce) {
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--fault", "drop:2"}));
    std::string url = test::ListeningUrl(process);
    auto port = OpenPort(url);
    ASSERT_NE(port, nullptr);
    // The ping and its answer make the two bytes the drop:2 fault allows.
    EXPECT_EQ(Ping(*port), Bytes{0x90});  // two bytes crossed, then the line goes
    const uint8_t ping = 0x80;
    bool failed = false;
    // Up to 50 tries, 10 ms apart, for a write or read to fail once the connection is closed.
    for (int i = 0; i < 50 && !failed; ++i) {
        uint8_t b;
        size_t count = 0;
        failed = !port->Write(&ping, 1) || !port->Read(&b, 1, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    port.reset();
    auto again = OpenPort(url);
    ASSERT_NE(again, nullptr);
    // A new connection is answered, so the drop happened only once.
    EXPECT_EQ(Ping(*again), Bytes{0x90});
    EXPECT_EQ(process.Stop(), 0);
}

TEST(SimDevSimProgram, PseudoTerminalServesTheLine) {
    TempDir dir;
    const fs::path link = fs::path(dir.Path()) / "tty";
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--pty", link.string()}));
    // The first printed line is the address; the pty line follows it.
    test::ListeningUrl(process);
    std::string ptyLine = process.ReadLine();
    EXPECT_EQ(ptyLine.rfind("pty " + link.string() + " -> /dev/pts/", 0), 0u) << ptyLine;
    ASSERT_TRUE(fs::is_symlink(link));
    {
        auto port = OpenPort(link.string());
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->Configure({9600}));
        EXPECT_EQ(Ping(*port), Bytes{0x90});
        ASSERT_TRUE(port->Configure({38400}));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // attributes are polled
        // At 38400 the ping goes unanswered, and switching back to 9600 restores the answer.
        EXPECT_EQ(Ping(*port), Bytes{});
        ASSERT_TRUE(port->Configure({9600}));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Ping(*port), Bytes{0x90});
    }
    EXPECT_EQ(process.Stop(), 0);
    // The program removes its symlink when it stops.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
}  // namespace kestrune::sim
