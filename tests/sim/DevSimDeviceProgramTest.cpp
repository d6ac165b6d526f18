// kestrune-devsim itself: the device model behind the server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "link/transport/TransportFactory.h"
#include "sim/SimTransport.h"
#include "sim/device/Device.h"
#include "tests/sim/ProgramLaunch.h"
#include "tests/support/ChildProcess.h"

namespace kestrune::sim {
namespace {

using kestrune::test::ChildProcess;
using kestrune::test::TempDir;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Starts the program named by the KESTRUNE_DEVSIM build definition with the given arguments.
bool Launch(ChildProcess& process, std::vector<std::string> args) {
    return test::LaunchProgram(KESTRUNE_DEVSIM, process, std::move(args));
}

// Takes what one Read returns, at most 512 bytes, and shrinks the vector to the count read;
// anything beyond 512 stays for a later read.
Bytes ReadAll(SerialTransport& port) {
    Bytes bytes(512);
    size_t count = 0;
    port.Read(bytes.data(), bytes.size(), count);
    bytes.resize(count);
    return bytes;
}

// Builds a request with an empty payload: start byte, command code, a zero two-byte length and a
// last byte that makes all five bytes sum to zero modulo 256; for code 0x0B, 0x5A + 0x0B = 0x65,
// so the last byte is 0x100 - 0x65 = 0x9B.
Bytes Frame(uint8_t code) {
    Bytes frame = {0x5A, code, 0x00, 0x00};
    frame.push_back(static_cast<uint8_t>(0x100 - ((0x5A + code) & 0xFF)));
    return frame;
}

// Ping, then one request frame; the whole answer (ping answer first, then the data frame).
Bytes Exchange(SerialTransport& port, uint8_t code) {
    const uint8_t ping = 0x80;
    // Purging both directions first keeps leftovers from an earlier exchange out of this answer.
    port.Purge(true, true);
    port.Write(&ping, 1);
    port.WaitForInput(1, 300);
    Bytes answer = ReadAll(port);
    const Bytes frame = Frame(code);
    port.Write(frame.data(), frame.size());
    // The four header bytes are read alone to learn the payload length before waiting for the
    // rest; if they never come, whatever did arrive is still collected below.
    if (port.WaitForInput(4, 2000) >= 4) {
        Bytes header(4);
        size_t count = 0;
        port.Read(header.data(), 4, count);
        // The length is little-endian, and one more byte follows the payload: a 131-byte payload
        // means 132 bytes after the header.
        const size_t rest = (header[2] | header[3] << 8) + 1u;
        port.WaitForInput(rest, 2000);
        answer.insert(answer.end(), header.begin(), header.end());
    }
    // This takes the payload and its last byte, or everything left over when no header was read.
    Bytes reply = ReadAll(port);
    answer.insert(answer.end(), reply.begin(), reply.end());
    return answer;
}

// Read status and the product text at the maintenance rate, and a ping at a wrong rate.
Bytes Scenario(SerialTransport& port, uint32_t baud) {
    // Both the in-process run and the networked run use this same sequence, so their received
    // bytes can be compared one for one.
    EXPECT_TRUE(port.Configure({baud}));
    Bytes all = Exchange(port, 0x0B);
    Bytes product = Exchange(port, 0x04);
    all.insert(all.end(), product.begin(), product.end());
    // Switches to whichever of 9600 and 19200 is not baud, so the last ping goes out at a rate the
    // device is not using.
    EXPECT_TRUE(port.Configure({baud == 9600 ? 19200u : 9600u}));
    const uint8_t ping = 0x80;
    port.Write(&ping, 1);
    port.WaitForInput(1, 300);
    Bytes wrong = ReadAll(port);
    all.insert(all.end(), wrong.begin(), wrong.end());
    return all;
}

std::vector<std::string> ByteEvents(const std::string& transcript) {
    std::vector<std::string> events;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the first space-separated field and keeps lines whose remainder starts with "to-";
        // a line with no space gives npos + 1 = 0 as the start and is judged whole.
        std::string rest = line.substr(line.find(' ') + 1);
        if (rest.rfind("to-", 0) == 0)
            events.push_back(rest);
    }
    return events;
}

// The in-process device and the launched program are set up alike, family 2 at 19200 baud, and
// must receive the same bytes and write the same byte lines to their transcripts.
TEST(SimDevSimDevice, SameScenarioSameBytesInProcessAndOverTheNetwork) {
    DeviceConfig config = DefaultDeviceConfig(2);
    config.maintBaud = 19200;
    std::ostringstream inProcessText;
    Transcript transcript(inProcessText);
    VirtualDevice device(std::make_unique<Device>(config));
    device.Line().SetTranscript(&transcript);
    Bytes inProcess;
    {
        OpenOutcome outcome = device.Open();
        ASSERT_NE(outcome.transport, nullptr);
        inProcess = Scenario(*outcome.transport, 19200);
    }
    // Index 0 is the ping answer, and index 7 is payload byte 2 of the status reply, after 1 ping
    // byte and 4 header bytes.
    ASSERT_GE(inProcess.size(), 9u);
    EXPECT_EQ(inProcess[0], 0x90);
    EXPECT_EQ(inProcess[7], 2);  // the family byte of the status reply

    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "transcript";
    ChildProcess process;
    // These flags mirror the in-process config; the transcript goes to a file that is read back
    // only after the program has exited.
    ASSERT_TRUE(
        Launch(process, {"--family", "2", "--baud", "19200", "--transcript", path.string()}));
    std::string url = test::ListeningUrl(process);
    Bytes overNetwork;
    {
        OpenOutcome outcome = OpenSerialTransport(url);
        ASSERT_NE(outcome.transport, nullptr) << outcome.detail;
        overNetwork = Scenario(*outcome.transport, 19200);
    }
    EXPECT_EQ(process.Stop(), 0);
    EXPECT_EQ(overNetwork, inProcess);
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    // Comparing ByteEvents leaves out the first field of each line and every line that is not a
    // byte line.
    EXPECT_EQ(ByteEvents(text.str()), ByteEvents(inProcessText.str()));
}

TEST(SimDevSimDevice, ConfigFileMakesAnIoClientWithItsCoprocessor) {
    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "conf";
    {
        std::ofstream file(path);
        // Family, baud and latency_ms come from the file rather than the command line; the 38400
        // here must match the rate configured below.
        file << "family = 3\nbaud = 38400\nlatency_ms = 2\n";
    }
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--config", path.string()}));
    std::string url = test::ListeningUrl(process);
    {
        OpenOutcome outcome = OpenSerialTransport(url);
        ASSERT_NE(outcome.transport, nullptr) << outcome.detail;
        SerialTransport& port = *outcome.transport;
        ASSERT_TRUE(port.Configure({38400}));
        Bytes status = Exchange(port, 0x0B);
        // Nine bytes: one ping answer, four header bytes, a three-byte payload and one last byte;
        // index 7 is payload byte 2, which follows the file's family 3.
        ASSERT_EQ(status.size(), 9u);
        EXPECT_EQ(status[7], 3);
        // The settings record of the coprocessor: 131 bytes of payload in a data frame.
        Bytes record = Exchange(port, 0x0C);
        // One ping answer, four header bytes, the payload and one last byte: 1 + 4 + 131 + 1 =
        // 137.
        ASSERT_EQ(record.size(), 1u + 136u);
        EXPECT_EQ(record[1], 0x5A);
        // The length field sits at indices 3 and 4, one past its place in the header, because the
        // ping answer comes first.
        EXPECT_EQ(record[3] | record[4] << 8, 131);
    }
    EXPECT_EQ(process.Stop(), 0);
}

// An unknown key in the file, family 9 and baud 12345 are each tried in a fresh program, and each
// must end it with status 2.
TEST(SimDevSimDevice, BadDeviceSettingsAreRefusedWithTheirPlace) {
    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "conf";
    {
        std::ofstream file(path);
        file << "family = 2\nwarp_drive = 1\n";
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--config", path.string()},
          std::vector<std::string>{"--family", "9"}, std::vector<std::string>{"--baud", "12345"}}) {
        ChildProcess process;
        ASSERT_TRUE(Launch(process, args));
        // Wait is used rather than Stop because the program is expected to end by itself.
        EXPECT_EQ(process.Wait(), 2) << args[0];
    }
}

// Each fault string goes to a fresh program; the first ping's answer shows what the fault did, and
// the second ping's answer shows whether the line recovered.
TEST(SimDevSimDevice, LineFaultsFromTheCommandLine) {
    struct Case {
        const char* fault;
        Bytes pingAnswer;
    };
    // Both lose cases expect no answer, whichever direction loses its first byte; with mask 0x0F,
    // the answer 0x90 arrives as 0x9F.
    const Case cases[] = {
        {"silent", {}},
        {"lose:to-host:1", {}},
        {"lose:to-device:1", {}},
        {"corrupt:to-host:1:0x0F", {0x9F}},
        {"corrupt:to-device:1", {}},  // 0x81 is no ping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ChildProcess process;
        ASSERT_TRUE(Launch(process, {"--fault", c.fault}));
        std::string url = test::ListeningUrl(process);
        OpenOutcome outcome = OpenSerialTransport(url);
        ASSERT_NE(outcome.transport, nullptr) << outcome.detail;
        SerialTransport& port = *outcome.transport;
        ASSERT_TRUE(port.Configure({9600}));
        const uint8_t ping = 0x80;
        port.Write(&ping, 1);
        port.WaitForInput(1, 200);
        EXPECT_EQ(ReadAll(port), c.pingAnswer);
        // Only the first byte was hit: the next ping is answered, unless the device is silent.
        port.Write(&ping, 1);
        port.WaitForInput(1, 200);
        EXPECT_EQ(ReadAll(port), c.fault == std::string("silent") ? Bytes{} : Bytes{0x90});
        // Closes the client's connection before the program is signalled and its exit status
        // checked.
        outcome.transport.reset();
        EXPECT_EQ(process.Stop(), 0);
    }
}

// Drives the device through MSP_Comm at 9600 baud, with a config that lists 0x0E under refuse.
TEST(SimDevSimDevice, MaintenanceLinkInRealTimeIncludingABreak) {
    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "conf";
    {
        std::ofstream file(path);
        file << "family = 2\nrefuse = 0x0E 0x70\n";
    }
    ChildProcess process;
    ASSERT_TRUE(Launch(process, {"--config", path.string()}));
    std::string url = test::ListeningUrl(process);
    {
        MSP_Comm port;
        port.SetPortName(url);
        port.SetBaudRate(9600);
        ASSERT_EQ(port.Open(false), 0);
        EXPECT_EQ(port.Ping(3), 0);
        ASSERT_EQ(port.SendCommand(0x0B, 0, nullptr, port.GetReplyBuffer(), false), 0);
        // Offset 2 of the reply buffer holds the family set in the file.
        EXPECT_EQ(port.GetReplyBuffer()[2], 2);
        // Because 0x0E is listed under refuse, this send returns 9 instead of 0.
        EXPECT_EQ(port.SendCommand(0x0E, 0, nullptr, port.GetReplyBuffer(), false), 9);
        // Pass-through to the radio: the microcontroller no longer hears pings until a break.
        const uint8_t passThrough[] = {3, 50, 1, 1};
        ASSERT_EQ(port.SendCommand(0x09, 4, passThrough, nullptr, false), 0);
        // The pause separates the pass-through command from the ping that checks it; that ping
        // returns 99 where earlier pings returned 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(port.Ping(1), 99);
        port.SendBreak(500);
        EXPECT_EQ(port.Ping(3), 0);
        port.Close();
    }
    EXPECT_EQ(process.Stop(), 0);
}

}  // namespace
}  // namespace kestrune::sim
