/*
 * Tests the character model and SimLine. ReceiveCharacter says what a receiver with one set of
 * settings makes of a character sent with another. SimLine paces host bytes at the character time,
 * delivers them to a peer, and returns the peer's answers after a latency. It also carries break,
 * DTR and RTS edges, purges, injected faults and a transcript. Times are in microseconds; SimLine
 * calls take the current time and run the line up to it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "sim/LineModel.h"
#include "sim/SimLine.h"
#include "tests/sim/TestPeers.h"

namespace kestrune::sim {
namespace {

using testing::FramePeer;
using testing::RecordingPeer;
using testing::TimerPeer;

// Defaults give 8N1, so Make(9600) means 9600 8N1.
LineSettings Make(uint32_t baud, uint8_t bits = 8, Parity parity = Parity::None,
                  StopBits stop = StopBits::One) {
    return {baud, bits, parity, stop};
}

// Reads up to 256 bytes that have arrived by nowUs and trims the vector to the count read.
std::vector<uint8_t> ReadAll(SimLine& line, uint64_t nowUs) {
    std::vector<uint8_t> bytes(256);
    bytes.resize(line.HostRead(bytes.data(), bytes.size(), nowUs));
    return bytes;
}

// Each case sends one byte with the sender's settings and checks what the receiver hears. A 1%
// rate error is still clean, and 7-bit reception keeps only the low seven bits, 0xC1 to 0x41.
TEST(SimLineModel, ReceptionDependsOnBothSettings) {
    struct Case {
        const char* what;
        LineSettings sender, receiver;
        uint8_t sent;
        Reception kind;
        uint8_t value;
    };
    const Case cases[] = {
        {"same settings", Make(9600), Make(9600), 0x80, Reception::Clean, 0x80},
        {"rate 1% off", Make(9600), Make(9696), 0xA5, Reception::Clean, 0xA5},
        {"7 data bits keep 7", Make(9600, 7, Parity::Even), Make(9600, 7, Parity::Even), 0xC1,
         Reception::Clean, 0x41},
        {"twice the rate", Make(19200), Make(9600), 0x80, Reception::Garbled, 0xF8},
        {"half the rate", Make(9600), Make(19200), 0x80, Reception::FramingError, 0},
        {"half the rate, stop bit holds", Make(9600), Make(19200), 0xFE, Reception::Garbled, 0xF8},
        {"far too fast", Make(115200), Make(1200), 0x00, Reception::NoStartBit, 0},
        {"parity bit on the stop bit", Make(9600), Make(9600, 8, Parity::Even), 0x80,
         Reception::FramingError, 0},
        {"parity that fails", Make(9600), Make(9600, 8, Parity::Odd), 0x80, Reception::ParityError,
         0},
        {"8 bits into 7", Make(9600), Make(9600, 7), 0xC1, Reception::Garbled, 0x41},
        {"two stop bits into one", Make(9600, 8, Parity::None, StopBits::Two), Make(9600), 0x55,
         Reception::Clean, 0x55},
        {"one stop bit into two", Make(9600), Make(9600, 8, Parity::None, StopBits::Two), 0xAA,
         Reception::Clean, 0xAA},
        {"two stop bits at twice the rate", Make(19200, 8, Parity::None, StopBits::Two), Make(9600),
         0x80, Reception::Garbled, 0xF8},
        {"two stop bits into a parity bit", Make(9600, 8, Parity::None, StopBits::Two),
         Make(9600, 8, Parity::Even), 0x80, Reception::FramingError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Heard heard = ReceiveCharacter(c.sent, c.sender, c.receiver);
        EXPECT_EQ(heard.kind, c.kind) << ReceptionName(heard.kind);
        // Only Clean and Garbled carry a value to compare.
        if (c.kind == Reception::Clean || c.kind == Reception::Garbled) {
            EXPECT_EQ(heard.value, c.value);
        }
    }
}

// For each pair, all 256 bytes are checked. No mismatch may yield a clean byte, nor a garbled one
// equal to what was sent. The 9600 to 9900 pair is about 3% off, unlike the 1% case above that
// stays clean.
TEST(SimLineModel, MismatchNeverDeliversTheSentByte) {
    const std::pair<LineSettings, LineSettings> pairs[] = {
        {Make(9600), Make(19200)},
        {Make(38400), Make(9600)},
        {Make(9600), Make(9600, 8, Parity::Even)},
        {Make(9600, 8, Parity::Even), Make(9600)},
        {Make(9600, 8, Parity::None, StopBits::Two), Make(9600, 8, Parity::Odd)},
        {Make(9600, 8, Parity::Even), Make(9600, 8, Parity::None, StopBits::Two)},
        {Make(19200, 8, Parity::None, StopBits::Two), Make(9600)},
        {Make(115200), Make(57600)},
        {Make(9600), Make(9900)},
    };
    for (const auto& [sender, receiver] : pairs) {
        SCOPED_TRACE(FormatSettings(sender) + " into " + FormatSettings(receiver));
        for (unsigned b = 0; b < 256; ++b) {
            Heard heard = ReceiveCharacter(static_cast<uint8_t>(b), sender, receiver);
            ASSERT_NE(heard.kind, Reception::Clean);
            if (heard.kind == Reception::Garbled) {
                ASSERT_NE(heard.value, b);
            }
            // Deterministic: the same character always comes out the same way.
            Heard again = ReceiveCharacter(static_cast<uint8_t>(b), sender, receiver);
            ASSERT_EQ(again.kind, heard.kind);
            ASSERT_EQ(again.value, heard.value);
        }
    }
}

// When only the stop-bit count differs, or the rate also differs by about 1.6% as 19200 to 19500,
// every byte arrives clean.
TEST(SimLineModel, StopBitCountAloneNeverGarbles) {
    const std::pair<LineSettings, LineSettings> pairs[] = {
        {Make(9600, 8, Parity::None, StopBits::Two), Make(9600)},
        {Make(9600), Make(9600, 8, Parity::None, StopBits::Two)},
        {Make(19200, 7, Parity::Even, StopBits::Two), Make(19500, 7, Parity::Even)},
        {Make(115200, 8, Parity::Odd), Make(115200, 8, Parity::Odd, StopBits::Two)},
    };
    for (const auto& [sender, receiver] : pairs) {
        SCOPED_TRACE(FormatSettings(sender) + " into " + FormatSettings(receiver));
        // Keeps the receiver's data bits: 7 gives 0x7F, 8 gives 0xFF.
        const uint8_t mask = static_cast<uint8_t>((1u << receiver.dataBits) - 1);
        for (unsigned b = 0; b < 256; ++b) {
            Heard heard = ReceiveCharacter(static_cast<uint8_t>(b), sender, receiver);
            ASSERT_EQ(heard.kind, Reception::Clean) << ReceptionName(heard.kind);
            ASSERT_EQ(heard.value, b & mask);
            // The receiver waits for no stop bit beyond its first.
            ASSERT_LE(heard.durationNs, CharacterTimeNs(sender));
        }
    }
}

// Each time is taken from the running total in nanoseconds, not by adding rounded times. At 9600
// 8N1 a character is 1,041,667 ns, so the third ends at 3,125,000 ns, which is 3125 and not 3 ×
// 1042.
TEST(SimLine, BytesLeavePacedAtTheCharacterTime) {
    struct Case {
        LineSettings settings;
        std::vector<uint64_t> expectedUs;
    };
    // 10 bits a byte at 8N1, 11 at 8E1 and 8N2; times rounded up to the microsecond.
    const Case cases[] = {
        {Make(9600), {1042, 2084, 3125}},
        {Make(9600, 8, Parity::Even), {1146, 2292, 3438}},
        {Make(9600, 8, Parity::None, StopBits::Two), {1146, 2292, 3438}},
        {Make(115200), {87, 174, 261}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatSettings(c.settings));
        RecordingPeer peer(c.settings);
        SimLine line(peer);
        line.SetHostSettings(c.settings, 0);
        const uint8_t bytes[] = {0x80, 0x5A, 0xFF};
        line.HostWrite(bytes, 3, 0);
        // At time zero, none of the three has finished leaving.
        EXPECT_EQ(line.HostPendingOutput(0), 3u);
        // One microsecond before the second byte completes, only the first has reached the peer.
        line.AdvanceTo(c.expectedUs[1] - 1);
        ASSERT_EQ(peer.heard.size(), 1u);
        line.AdvanceTo(10'000);
        ASSERT_EQ(peer.heard.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(peer.heard[i].value, bytes[i]);
            EXPECT_EQ(peer.heard[i].atUs, c.expectedUs[i]);
        }
        EXPECT_EQ(line.HostPendingOutput(10'000), 0u);
    }
}

TEST(SimLine, AnswersComeAfterTheLatency) {
    // 1000 is the default and is left unset; 0 and 5000 are set explicitly.
    for (uint64_t latencyUs : {1000u, 0u, 5000u}) {
        SCOPED_TRACE(latencyUs);
        RecordingPeer peer(Make(9600), /*echo=*/true);
        SimLine line(peer);
        if (latencyUs != 1000)
            line.SetLatencyUs(latencyUs);
        const uint8_t b = 0x41;
        line.HostWrite(&b, 1, 0);
        // 1042 µs on the way in, the latency, 1042 µs on the way back.
        const uint64_t arrival = 2 * 1041667 / 1000 + latencyUs;
        // The first event is the host's byte reaching the peer.
        EXPECT_EQ(line.NextEventUs(), 1042u);
        EXPECT_EQ(line.HostQueued(arrival), 0u);
        EXPECT_EQ(line.HostQueued(arrival + 1), 1u);
        EXPECT_EQ(ReadAll(line, arrival + 1), std::vector<uint8_t>{0x41});
        // With the echo read and nothing in flight, no event remains.
        EXPECT_EQ(line.NextEventUs(), SerialPeer::kNever);
    }
}

// The server hands the last byte of an answer, the one a host waits for, on to the
// microsecond; the line names it only while it is the one byte on its way to the host.
TEST(SimLine, NamesTheLoneByteOnItsWayToTheHost) {
    // The echo of 0x41 leaves at 1042 + 1000 and arrives at 3084. The echo of 0x42 leaves at 2084
    // + 1000, when the first has just arrived, and arrives at 4126.
    RecordingPeer peer(Make(9600), /*echo=*/true);
    SimLine line(peer);
    const uint8_t two[] = {0x41, 0x42};
    line.HostWrite(two, 2, 0);
    EXPECT_EQ(line.LoneArrivalAtHostUs(), SerialPeer::kNever);  // nothing answered yet
    // The first echo is on its way (back at 1042 + 1000 + 1042 µs), alone, though the second
    // byte reaches the peer first.
    line.AdvanceTo(1042);
    EXPECT_EQ(line.LoneArrivalAtHostUs(), 3084u);
    EXPECT_EQ(line.NextEventUs(), 2084u);
    line.AdvanceTo(2084);  // both echoes are on their way
    // Two echoes in flight, so no single one is named.
    EXPECT_EQ(line.LoneArrivalAtHostUs(), SerialPeer::kNever);
    line.AdvanceTo(3084);  // the first has arrived: the second is alone, and next
    EXPECT_EQ(line.LoneArrivalAtHostUs(), 4126u);
    EXPECT_EQ(line.NextEventUs(), 4126u);
    EXPECT_EQ(ReadAll(line, 4200), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(line.LoneArrivalAtHostUs(), SerialPeer::kNever);
}

// FramePeer answers 0x80 with 0x90, but only when it hears 0x80 clean. Mismatched settings get
// silence, and matching settings then get one answer.
TEST(SimLine, WrongRateOrParityGetsNoAnswer) {
    const std::pair<LineSettings, LineSettings> cases[] = {
        {Make(9600), Make(19200)},
        {Make(38400), Make(9600)},
        {Make(9600, 8, Parity::Even), Make(9600)},
    };
    for (const auto& [host, device] : cases) {
        SCOPED_TRACE(FormatSettings(host) + " to " + FormatSettings(device));
        FramePeer peer(device);
        SimLine line(peer);
        line.SetHostSettings(host, 0);
        const uint8_t ping[] = {0x80, 0x80, 0x80};
        line.HostWrite(ping, 3, 0);
        EXPECT_TRUE(ReadAll(line, 100'000).empty());
        // Same device, the right settings: it answers.
        line.SetHostSettings(device, 100'000);
        line.HostWrite(ping, 1, 100'000);
        EXPECT_EQ(ReadAll(line, 200'000), std::vector<uint8_t>{0x90});
    }
}

// A receiver needs only its own first stop bit, so either count works both ways without loss.
TEST(SimLine, OtherStopBitCountsTalkBackToBack) {
    const std::pair<LineSettings, LineSettings> cases[] = {
        {Make(9600, 8, Parity::None, StopBits::Two), Make(9600)},
        {Make(9600), Make(9600, 8, Parity::None, StopBits::Two)},
    };
    for (const auto& [host, device] : cases) {
        SCOPED_TRACE(FormatSettings(host) + " to " + FormatSettings(device));
        RecordingPeer peer(device, /*echo=*/true);
        SimLine line(peer);
        line.SetHostSettings(host, 0);
        const std::vector<uint8_t> bytes = {0x80, 0x5A, 0x00, 0xFF, 0x55, 0xAA};
        line.HostWrite(bytes.data(), bytes.size(), 0);
        EXPECT_EQ(ReadAll(line, 100'000), bytes);
        ASSERT_EQ(peer.heard.size(), bytes.size());
        // Written back to back, the bytes reach the peer one host character time apart.
        const uint64_t charUs = CharacterTimeNs(host) / 1000;
        EXPECT_NEAR(static_cast<double>(peer.heard.back().atUs - peer.heard.front().atUs),
                    static_cast<double>(5 * charUs), 5.0);
    }
}

TEST(SimLine, HostWithOtherSettingsHearsGarbledAnswers) {
    // TimerPeer schedules its own answer at wakeUs, with no host traffic needed.
    TimerPeer peer;  // answers 0x55 at 9600 8N1 by itself
    SimLine line(peer);
    line.SetHostSettings(Make(19200), 0);
    // The line's next event is the peer's timer.
    EXPECT_EQ(line.NextEventUs(), peer.wakeUs);
    std::vector<uint8_t> got = ReadAll(line, 20'000);
    // At 19200 the 9600 answer may be lost or heard wrong; either way it must not read as 0x55.
    EXPECT_TRUE(got.empty() || got != std::vector<uint8_t>{0x55});
}

TEST(SimLine, PeerTimerRunsWithoutHostTraffic) {
    TimerPeer peer;
    SimLine line(peer);
    // Asking HostQueued at wakeUs runs the line to that time, which fires the timer.
    EXPECT_EQ(line.HostQueued(peer.wakeUs), 0u);
    EXPECT_TRUE(peer.fired);
    // The answer arrives after the 1000 µs default latency and one 1042 µs character.
    EXPECT_EQ(ReadAll(line, peer.wakeUs + 1000 + 1042), std::vector<uint8_t>{0x55});
}

// Byte 1 completes at 1042. Byte 2 is on the wire at 1500 and is cut by the break; bytes 3 and 4
// are discarded. After break off at 500,000, a fresh byte 4 takes one character time and arrives
// at 501,042.
TEST(SimLine, BreakCutsTheTransmitterAndReachesThePeer) {
    RecordingPeer peer;
    SimLine line(peer);
    const uint8_t bytes[] = {1, 2, 3, 4};
    line.HostWrite(bytes, 4, 0);
    line.SetHostBreak(true, 1500);   // byte 2 is on the wire, 3 and 4 wait
    line.HostWrite(bytes, 1, 2000);  // written during the break: lost
    line.SetHostBreak(false, 500'000);
    line.HostWrite(bytes + 3, 1, 500'000);
    line.AdvanceTo(600'000);
    ASSERT_EQ(peer.heard.size(), 2u);
    EXPECT_EQ(peer.heard[0].value, 1);
    EXPECT_EQ(peer.heard[1].value, 4);
    EXPECT_EQ(peer.heard[1].atUs, 501'042u);
    ASSERT_EQ(peer.breaks.size(), 2u);
    EXPECT_TRUE(peer.breaks[0].on);
    EXPECT_EQ(peer.breaks[0].atUs, 1500u);
    EXPECT_FALSE(peer.breaks[1].on);
    EXPECT_EQ(peer.breaks[1].atUs, 500'000u);
}

// Only changes reach the peer: DTR already low at 0 and RTS set high twice give no extra entries.
// Each entry carries both lines' states.
TEST(SimLine, ModemLineChangesReachThePeerOnce) {
    RecordingPeer peer;
    SimLine line(peer);
    line.SetHostDtr(false, 0);  // already low: no edge
    line.SetHostDtr(true, 10);
    line.SetHostRts(true, 20);
    line.SetHostRts(true, 30);
    line.SetHostDtr(false, 40);
    ASSERT_EQ(peer.lines.size(), 3u);
    EXPECT_TRUE(peer.lines[0].dtr && !peer.lines[0].rts && peer.lines[0].atUs == 10);
    EXPECT_TRUE(peer.lines[1].dtr && peer.lines[1].rts && peer.lines[1].atUs == 20);
    EXPECT_TRUE(!peer.lines[2].dtr && peer.lines[2].rts && peer.lines[2].atUs == 40);
}

TEST(SimLine, PurgeDropsWaitingBytesOnly) {
    RecordingPeer peer(Make(9600), /*echo=*/true);
    SimLine line(peer);
    const uint8_t bytes[] = {1, 2, 3};
    line.HostWrite(bytes, 3, 0);
    // The first flag drops bytes waiting to leave; a byte already on the wire finishes, so only
    // byte 1 reaches the peer.
    line.HostPurge(true, false, 500);  // byte 1 is on the wire and completes
    line.AdvanceTo(50'000);
    ASSERT_EQ(peer.heard.size(), 1u);
    // Byte 1's echo is waiting to be read.
    EXPECT_EQ(line.HostQueued(50'000), 1u);
    // The second flag drops bytes waiting to be read.
    line.HostPurge(false, true, 50'000);
    EXPECT_EQ(line.HostQueued(50'000), 0u);
    // The transmitter is free again at once.
    line.HostWrite(bytes + 2, 1, 50'000);
    // Sent at 50,000, the byte arrives at 51,042, so the purge left no stale transmit time behind.
    line.AdvanceTo(51'042);
    ASSERT_EQ(peer.heard.size(), 2u);
    EXPECT_EQ(peer.heard[1].value, 3);
}

// Fault counts start at 1 and count characters in the named direction; drop counts both directions
// together. As the cases show, corrupt XORs the byte with its mask, 0x01 unless one is given: 1
// becomes 0, and 5 with 0xF0 becomes 0xF5.
TEST(SimLine, FaultsActOnTheNamedByte) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> hostGets;
        size_t peerHears;
    };
    // The host writes 1 2 3 4 5 one at a time to an echoing peer.
    const Case cases[] = {
        {"silent", {}, 5},
        {"lose:to-host:2", {1, 3, 4, 5}, 5},
        {"lose:to-device:3", {1, 2, 4, 5}, 4},
        {"corrupt:to-host:1", {0, 2, 3, 4, 5}, 5},
        {"corrupt:to-device:5:0xF0", {1, 2, 3, 4, 0xF5}, 5},
        {"drop:4", {1, 2}, 2},  // to-device 1, to-host 1, to-device 2, to-host 2: gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        LineFaults faults;
        ASSERT_EQ(ParseLineFault(c.fault, faults), "");
        RecordingPeer peer(Make(9600), /*echo=*/true);
        SimLine line(peer);
        line.SetFaults(faults);
        std::vector<uint8_t> got;
        for (uint8_t b = 1; b <= 5; ++b) {
            // Bytes are written 10 ms apart and read 9 ms later, long after each echo's round trip
            // of about 3.1 ms.
            line.HostWrite(&b, 1, b * 10'000u);
            for (uint8_t r : ReadAll(line, b * 10'000u + 9'000))
                got.push_back(r);
        }
        EXPECT_EQ(got, c.hostGets);
        EXPECT_EQ(peer.heard.size(), c.peerHears);
        // Only the drop fault sets Dropped.
        EXPECT_EQ(line.Dropped(), c.fault[0] == 'd');
    }
}

// Bad texts: a count of 0, an unknown direction, a mask of 0 or above 255, a drop count of 0 or
// not a number, an argument to silent, and an unknown kind. A failed parse must leave faults
// unchanged.
TEST(SimLine, FaultTextsThatDoNotParse) {
    for (const char* text : {"", "lose", "lose:to-host:0", "lose:sideways:1", "corrupt:to-host:1:0",
                             "corrupt:to-host:1:256", "drop:x", "drop:0", "silent:1", "late:1"}) {
        LineFaults faults;
        EXPECT_NE(ParseLineFault(text, faults), "") << text;
        EXPECT_EQ(faults, LineFaults{}) << text;
    }
}

// Each line is a time, an event and its details. Times appear truncated, so a character ending at
// 1,041,667 ns prints as 1041. The second answer is corrupted by the to-host:2 fault. After the
// switch to 19200, the 9600 peer hears the ping as f8.
TEST(SimLine, TranscriptRecordsBytesAndLineEvents) {
    std::ostringstream text;
    Transcript transcript(text);
    FramePeer peer;
    SimLine line(peer);
    line.SetTranscript(&transcript);
    LineFaults faults;
    ASSERT_EQ(ParseLineFault("corrupt:to-host:2", faults), "");
    line.SetFaults(faults);
    const uint8_t ping = 0x80;
    line.HostWrite(&ping, 1, 0);
    line.AdvanceTo(10'000);
    line.HostWrite(&ping, 1, 10'000);
    line.AdvanceTo(20'000);
    line.SetHostSettings(Make(19200), 20'000);
    line.HostWrite(&ping, 1, 20'000);
    line.SetHostDtr(true, 30'000);
    line.SetHostBreak(true, 30'000);
    line.SetHostBreak(false, 30'500);
    EXPECT_EQ(text.str(),
              "1041 to-device 80 9600-8N1\n"
              "3083 to-host 90 9600-8N1\n"
              "11041 to-device 80 9600-8N1\n"
              "13083 to-host 90 9600-8N1 corrupted to 91 by fault\n"
              "20000 settings 19200-8N1\n"
              "20989 to-device 80 19200-8N1 garbled f8 at 9600-8N1\n"
              "30000 dtr on\n"
              "30000 break on\n"
              "30500 break off\n");
}

}  // namespace
}  // namespace kestrune::sim
