/*
 * Drives MSP_Comm against a ScriptedTransport on a VirtualClock, so the bytes written, their
 * timing and the line events can be checked exactly. The fixture installs an opener that records
 * each requested name and reopens one shared scripted line, or refuses with Busy. Tests script
 * replies with WhenWritten, AfterWrittenCount or OnWrite, then call SendCommand, Ping, Read or
 * WaitForBytes. Result codes pinned here: 0 success, 1 bad reply or failed Open, 6 no reply, 7 and
 * 9 refusals, 99 unanswered pings or a closed port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune {
namespace {

using test::ScriptedTransport;
using Bytes = std::vector<uint8_t>;
using Kind = ScriptedTransport::EventKind;

// A request frame is 5A, the code, a two-byte length with the low byte first, any payload, then a
// checksum that makes the byte sum zero modulo 256: 5A+0B = 65 gives 9B, and 5A+0E = 68 gives 98.
const Bytes kStatusRequest = {0x5A, 0x0B, 0x00, 0x00, 0x9B};
const Bytes kBatteryRequest = {0x5A, 0x0E, 0x00, 0x00, 0x98};

class ProtocolTest : public ::testing::Test {
protected:
    // The shared line is closed first, and the opener reopens that same object on each Open, so
    // one ScriptedTransport serves every Open in a test until the test replaces line.
    void SetUp() override {
        line->Close();
        comm.SetTransportOpener([this](const std::string& name) {
            requested.push_back(name);
            OpenOutcome outcome;
            if (refuseOpen) {
                outcome.error = OpenError::Busy;
                outcome.detail = "held by another program";
                return outcome;
            }
            line->Reopen();
            outcome.transport = ScriptedTransport::Handle(line);
            return outcome;
        });
        comm.SetBaudRate(9600);
        ASSERT_EQ(comm.Open(false), 0);
        // Clearing after the setup Open leaves each test only its own traffic.
        line->ClearRecords();
    }

    uint64_t Now() { return clock.NowUs(); }

    VirtualClock clock;
    std::shared_ptr<ScriptedTransport> line = std::make_shared<ScriptedTransport>(clock);
    MSP_Comm comm{clock};
    std::vector<std::string> requested;
    bool refuseOpen = false;
};

TEST_F(ProtocolTest, RequestFramesMatchWorkedExamples) {
    line->WhenWritten(kStatusRequest, {0x90});
    line->WhenWritten({0x5A, 0x01, 0x01, 0x00, 0x13, 0x91}, {0x90});
    // The last argument true leaves out the leading ping, so only the two frames are written; the
    // routed frame sums 5A+01+01+13 = 6F and ends in 91.
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, true), 0);
    const uint8_t route = 0x13;
    EXPECT_EQ(comm.SendCommand(0x01, 1, &route, nullptr, true), 0);

    Bytes expected = kStatusRequest;
    expected.insert(expected.end(), {0x5A, 0x01, 0x01, 0x00, 0x13, 0x91});
    EXPECT_EQ(line->WrittenBytes(), expected);
}

TEST_F(ProtocolTest, PayloadBuiltInRequestBuffer) {
    line->WhenWritten({0x5A, 0x01, 0x01, 0x00, 0x13, 0x91}, {0x90});
    // A null payload pointer sends what was placed in the request buffer; a length of 265 is
    // refused with kResultExchangeFailed.
    comm.GetRequestBuffer()[0] = 0x13;
    EXPECT_EQ(comm.SendCommand(0x01, 1, nullptr, nullptr, true), 0);
    EXPECT_EQ(comm.SendCommand(0x01, 265, nullptr, nullptr, true), kResultExchangeFailed);
}

struct ReplyCase {
    const char* name;
    Bytes reply;
    int expected;
    Bytes copied;  // what lands in the caller's reply buffer; empty: untouched
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyCodes : public ProtocolTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyCodes, GiveResult) {
    const ReplyCase& c = GetParam();
    line->WhenWritten(kBatteryRequest, c.reply, 800);
    // Filled with EE so that any byte written past the expected payload shows up in the check
    // below.
    uint8_t reply[MSP_Protocol::kMaxPayload];
    std::fill(std::begin(reply), std::end(reply), 0xEE);

    EXPECT_EQ(comm.SendCommand(0x0E, 0, nullptr, reply, true), c.expected);
    EXPECT_EQ(comm.GetLastResult(), c.expected);
    EXPECT_TRUE(std::equal(c.copied.begin(), c.copied.end(), reply));
    EXPECT_EQ(reply[c.copied.size()], 0xEE) << "copied more than the payload";
}

// The length bytes 09 01 announce 0x0109 = 265, and 266 zero bytes supply that payload and its
// checksum, so the frame is complete yet refused.
Bytes Oversize() {
    Bytes frame = {0x5A, 0x0E, 0x09, 0x01};  // 265 payload bytes announced
    frame.insert(frame.end(), 266, 0x00);
    return frame;
}

// The data frame's checksum C0 is right and its two payload bytes are copied; an echo of 0F to a
// 0E request, a truncated header or payload, a wrong checksum, an oversize length or an unlisted
// byte gives 1; A0 gives 7, 70 gives 9, silence gives 6.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyCodes,
    ::testing::Values(
        ReplyCase{"ack", {0x90}, 0, {}},
        ReplyCase{"data_frame", {0x5A, 0x0E, 0x02, 0x00, 0x69, 0x6D, 0xC0}, 0, {0x69, 0x6D}},
        ReplyCase{"empty_frame", {0x5A, 0x0E, 0x00, 0x00, 0x98}, 0, {}},
        ReplyCase{"unlisted_byte", {0x55}, 1, {}},
        ReplyCase{"echo_mismatch", {0x5A, 0x0F, 0x02, 0x00, 0x69, 0x6D, 0xBF}, 1, {}},
        ReplyCase{"short_header", {0x5A, 0x0E, 0x02}, 1, {}},
        ReplyCase{"short_payload", {0x5A, 0x0E, 0x02, 0x00, 0x69, 0x6D}, 1, {}},
        ReplyCase{"bad_checksum", {0x5A, 0x0E, 0x02, 0x00, 0x69, 0x6D, 0xC1}, 1, {}},
        ReplyCase{"oversize", Oversize(), 1, {}}, ReplyCase{"refused_a0", {0xA0}, 7, {}},
        ReplyCase{"refused_70", {0x70}, 9, {}}, ReplyCase{"silent", {}, 6, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, OversizeFrameStoresNothing) {
    line->WhenWritten(kBatteryRequest, Oversize());
    EXPECT_EQ(comm.SendCommand(0x0E, 0, nullptr, nullptr, true), 1);
    EXPECT_EQ(comm.GetReceivedLength(), 0u);
}

// A request without a reply goes once more after a fresh ping; a second silence is no reply.
TEST_F(ProtocolTest, NoReplyIsAskedTwiceThenTakesResponseTimeout) {
    line->WhenWritten({0x80}, {0x90}, 500);
    const uint64_t start = Now();
    // Without the flag each try is an answered ping, the five status bytes and a 2000 ms wait; the
    // second try repeats all of it, so the written bytes are that ping-plus-frame pair twice.
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, false), 6);
    const uint64_t elapsed = Now() - start;
    EXPECT_GE(elapsed, 4000000u);
    EXPECT_LT(elapsed, 4020000u);  // twice: ping, five paced bytes and the 2000 ms wait
    Bytes once = {0x80};
    once.insert(once.end(), kStatusRequest.begin(), kStatusRequest.end());
    Bytes expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(line->WrittenBytes(), expected);
    EXPECT_EQ(comm.GetLastResult(), 6);
}

// A request the device dropped (a gap inside it on a loaded PC) is answered the second time;
// the two that change the line are never repeated, since the device may have taken them.
TEST_F(ProtocolTest, ARequestWithoutReplyGoesOnceMoreUnlessItChangesTheLine) {
    struct Case {
        uint8_t code;
        Bytes payload;
        int expected;
        int framesSent;
    };
    const Case cases[] = {
        {0x0B, {}, 0, 2},             // status: asked again and answered
        {0x0F, {103, 107}, 0, 2},     // a write of values: the same values again
        {0x0A, {4}, 6, 1},            // the maintenance rate: not repeated
        {0x09, {5, 50, 1, 0}, 6, 1},  // pass-through: not repeated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        Bytes frame = {0x5A, c.code, static_cast<uint8_t>(c.payload.size()), 0x00};
        frame.insert(frame.end(), c.payload.begin(), c.payload.end());
        // The checksum is computed as the request's will be, so std::search below can count whole
        // frames in the written bytes.
        frame.push_back(MSP_Protocol::FrameChecksum(frame.data(), frame.size()));
        comm.Close();
        // The opener reads the member line, so replacing it here gives the next Open a fresh
        // script for this case.
        line = std::make_shared<ScriptedTransport>(clock);
        // The first frame is lost; every later one is acknowledged.
        line->WhenWritten(frame, {}).Times(1);
        line->WhenWritten(frame, {0x90});
        line->WhenWritten({0x80}, {0x90});
        ASSERT_EQ(comm.Open(false), 0);
        line->ClearRecords();
        EXPECT_EQ(comm.SendCommand(c.code, static_cast<int>(c.payload.size()), c.payload.data(),
                                   nullptr, false),
                  c.expected);
        const Bytes written = line->WrittenBytes();
        int frames = 0;
        for (auto it = written.begin();
             (it = std::search(it, written.end(), frame.begin(), frame.end())) != written.end();
             ++it)
            ++frames;
        // Status and the value write go twice and are answered; codes 0A and 09 go once and give 6
        // after the silence.
        EXPECT_EQ(frames, c.framesSent);
    }
}

TEST_F(ProtocolTest, IgnoredPingGives99AfterThreeWaits) {
    const uint64_t start = Now();
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, false), 99);
    // Three unanswered pings at 300 ms each make 900000 us, and no frame follows.
    EXPECT_EQ(Now() - start, 900000u);
    EXPECT_EQ(line->WrittenBytes(), (Bytes{0x80, 0x80, 0x80}));
}

TEST_F(ProtocolTest, PingRetriesUntilAnswered) {
    line->WhenWritten({0x80}, {0x55}).Times(1);  // wrong answer uses up a try
    line->WhenWritten({0x80}, {0x90});
    EXPECT_EQ(comm.Ping(3), 0);
    EXPECT_EQ(line->WrittenBytes(), (Bytes{0x80, 0x80}));
    EXPECT_EQ(comm.Ping(0), 99);
}

TEST_F(ProtocolTest, PingOnlyCodeSendsOnlyPings) {
    // Code 1C is served by pings alone: unanswered it sends three pings and gives 99; with the
    // flag set, one answered ping gives 0 and no frame is written.
    EXPECT_EQ(comm.SendCommand(0x1C, 0, nullptr, nullptr, false), 99);
    EXPECT_EQ(line->WrittenBytes(), (Bytes{0x80, 0x80, 0x80}));
    line->ClearRecords();
    line->WhenWritten({0x80}, {0x90});
    EXPECT_EQ(comm.SendCommand(0x1C, 0, nullptr, nullptr, true), 0);
    EXPECT_EQ(line->WrittenBytes(), (Bytes{0x80}));
}

TEST_F(ProtocolTest, ClosedPortGives99AtOnce) {
    comm.Close();
    line->ClearRecords();
    const uint64_t start = Now();
    // A closed port answers 99 at once in every mode, with no time spent and nothing written.
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, false), 99);
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, true), 99);
    EXPECT_EQ(comm.Ping(3), 99);
    EXPECT_EQ(Now(), start);
    EXPECT_TRUE(line->Written().empty());
}

TEST_F(ProtocolTest, EarlyRefusalCutsRequestShort) {
    // The refusal arrives once three bytes are out and the send stops there: only 5A 0D 04 are
    // written and the result is 9.
    line->AfterWrittenCount(3, {0x70});
    const uint8_t payload[] = {1, 2, 3, 4};
    EXPECT_EQ(comm.SendCommand(0x0D, 4, payload, nullptr, true), 9);
    EXPECT_EQ(line->WrittenBytes(), (Bytes{0x5A, 0x0D, 0x04}));
}

TEST_F(ProtocolTest, RequestBytesArePaced) {
    line->AfterWrittenCount(1 + 11, {0x90});
    line->WhenWritten({0x80}, {0x90});
    const uint8_t payload[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(comm.SendCommand(0x0D, 6, payload, nullptr, false), 0);
    const auto purges = line->EventsOf(Kind::Purge);
    ASSERT_FALSE(purges.empty());
    const auto& written = line->Written();
    ASSERT_EQ(written.size(), 1u + 11u);
    EXPECT_GE(written[1].atUs - purges.back().atUs, 333u);  // the first byte waits too
    // Timing starts at the last purge, before the first frame byte; after that each frame byte
    // waits at least 333 us after the previous one.
    for (size_t i = 2; i < written.size(); ++i)
        EXPECT_GE(written[i].atUs - written[i - 1].atUs, 333u) << "byte " << i;
}

// The payload wait is 10000 / baud * (M + 1) + 500 ms: 637 ms for 131 bytes at 9600 baud.
class PayloadWait : public ProtocolTest,
                    public ::testing::WithParamInterface<std::pair<uint64_t, int>> {};

TEST_P(PayloadWait, FollowsBaudFormula) {
    // At 9600 baud the wait is 10000 / 9600 * 132 + 500, 637 ms; a gap of 503000 us puts the last
    // byte near 639459 us, inside the 640125 us deadline, while 504500 us puts it near 640959 us
    // and gives 1.
    const auto [gapUs, expected] = GetParam();
    Bytes payload(131);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    Bytes header = {0x5A, 0x0C, 131, 0x00};
    Bytes rest = payload;
    rest.push_back(0);
    uint8_t sum = 0;
    for (uint8_t b : header)
        sum = static_cast<uint8_t>(sum + b);
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    rest.back() = static_cast<uint8_t>(0x100 - sum);

    // The hook fires on each written byte; 9A ends the request, so the reply header is queued the
    // moment the request is out.
    line->OnWrite([&](ScriptedTransport& l, uint8_t value, uint64_t atUs) {
        if (value == 0x9A) {  // the checksum of 5A 0C 00 00
            l.QueueAt(atUs, header);
            // The header's last byte arrives 3125 us in; the M+1 wait starts then.
            l.QueueAt(atUs + gapUs, rest);
        }
    });
    uint8_t reply[MSP_Protocol::kMaxPayload] = {};
    EXPECT_EQ(comm.SendCommand(0x0C, 0, nullptr, reply, true), expected);
    if (expected == 0) {
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), reply));
    }
}

// 131 further characters after the first take 136459 us at 9600 baud; the deadline is
// 3125 + 637000 us after the header began.
INSTANTIATE_TEST_SUITE_P(Gaps, PayloadWait,
                         ::testing::Values(std::make_pair(uint64_t{503000}, 0),
                                           std::make_pair(uint64_t{504500}, 1)));

TEST_F(ProtocolTest, ExchangeIsLoggedAsRequestAndReplyLines) {
    line->WhenWritten({0x80}, {0x90});
    line->WhenWritten(kStatusRequest, {0x90});
    comm.SetLogTx(true);
    EXPECT_EQ(comm.SendCommand(0x0B, 0, nullptr, nullptr, false), 0);
    // The log opens with the two empty lines every new MSP_Comm has; each run of written bytes
    // follows '<' and each run of received bytes '>', on its own line in uppercase hex.
    EXPECT_EQ(comm.GetLogText(), "\r\n>\r\n>\r\n< 80\r\n> 90\r\n< 5A 0B 00 00 9B\r\n> 90");
}

TEST_F(ProtocolTest, ReadWithNothingQueuedLogsNothing) {
    comm.GetLogText();
    uint8_t buffer[8];
    size_t count = 99;
    // An empty read succeeds and sets count to 0, overwriting the 99 placed there.
    EXPECT_TRUE(comm.Read(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(comm.IsLogChanged());
}

TEST_F(ProtocolTest, WaitForBytesReturnsWhatCame) {
    line->QueueIn(0, {1});
    uint64_t start = Now();
    // Only one of three bytes is queued, so the wait runs its full 2000 ms and returns the one
    // that came; below, with all three already in, it returns at once.
    EXPECT_EQ(comm.WaitForBytes(3, 2000), 1u);
    EXPECT_EQ(Now() - start, 2000000u);
    line->QueueIn(0, {2, 3});
    clock.AdvanceUs(5000);
    start = Now();
    EXPECT_EQ(comm.WaitForBytes(3, 2000), 3u);
    EXPECT_EQ(Now(), start);
}

TEST_F(ProtocolTest, CloseWaitsAfterPurging) {
    // Close purges, waits at least 250 ms, then closes; a second Close with nothing open costs no
    // time.
    const uint64_t start = Now();
    comm.Close();
    EXPECT_GE(Now() - start, 250000u);
    const auto& events = line->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Purge);
    EXPECT_EQ(events[1].kind, Kind::Close);
    EXPECT_GE(events[1].atUs - events[0].atUs, 250000u);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(comm.GetHandle().IsValid()) << "Close keeps the last Open's outcome";

    const uint64_t again = Now();
    comm.Close();  // nothing open: no wait
    EXPECT_EQ(Now(), again);
}

TEST_F(ProtocolTest, OpenOnHeldPortReappliesSettings) {
    line->SetDtr(true);
    line->SetRts(true);
    line->ClearRecords();
    comm.SetBaudRate(115200);
    comm.SetParity(2);
    comm.SetStopBits(2);
    // Open on a port already held does not call the opener again: settings are configured first,
    // parity code 2 maps to Even and stop-bit code 2 to Two, DTR and RTS are dropped, and no Close
    // event is recorded.
    ASSERT_EQ(comm.Open(true), 0);

    EXPECT_EQ(requested.size(), 1u) << "the held port is not opened again";
    EXPECT_EQ(line->OpenCount(), 2);
    EXPECT_EQ(line->Settings(), (LineSettings{115200, 8, Parity::Even, StopBits::Two}));
    EXPECT_FALSE(line->Dtr());
    EXPECT_FALSE(line->Rts());
    const auto& events = line->Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Configure);
    EXPECT_TRUE(line->EventsOf(Kind::Close).empty());
}

TEST_F(ProtocolTest, OpenMapsParityCodes) {
    comm.SetParity(1);
    ASSERT_EQ(comm.Open(false), 0);
    EXPECT_EQ(line->Settings().parity, Parity::Odd);
    EXPECT_EQ(line->Settings().stopBits, StopBits::One);

    comm.SetStopBits(1);  // one and a half stop bits: no line offers them
    // A rejected Open leaves the port closed with an invalid handle and an error text naming the
    // stop bits.
    EXPECT_EQ(comm.Open(false), 1);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(comm.GetHandle().IsValid());
    EXPECT_NE(comm.GetOpenErrorText().find("stop bits"), std::string::npos);
}

// The stored format is a LineSettings; the numbers the profile keeps read back as given, even
// one no line can take (the connection manager restores the settings it changed that way), and
// such a number keeps failing Open until a valid one replaces it.
TEST_F(ProtocolTest, SettingsReadBackAsGivenAndRejectedNumbersFailOpen) {
    struct Case {
        void (MSP_Comm::*set)(int);
        int (MSP_Comm::*get)() const;
        int value;
        bool valid;
    };
    const Case cases[] = {
        {&MSP_Comm::SetParity, &MSP_Comm::GetParity, 3, true},
        {&MSP_Comm::SetParity, &MSP_Comm::GetParity, 5, false},
        {&MSP_Comm::SetStopBits, &MSP_Comm::GetStopBits, 2, true},
        {&MSP_Comm::SetStopBits, &MSP_Comm::GetStopBits, 1, false},
        {&MSP_Comm::SetDataBits, &MSP_Comm::GetDataBits, 7, true},
        {&MSP_Comm::SetDataBits, &MSP_Comm::GetDataBits, 9, false},
        {&MSP_Comm::SetBaudRate, &MSP_Comm::GetBaudRate, 115200, true},
        {&MSP_Comm::SetBaudRate, &MSP_Comm::GetBaudRate, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from valid 19200 8N1 settings, so only the number under test can make
        // Open fail; the getter returns that number even when Open rejects it.
        comm.SetLineSettings({19200, 8, Parity::None, StopBits::One});
        (comm.*c.set)(c.value);
        EXPECT_EQ((comm.*c.get)(), c.value);
        EXPECT_EQ(comm.Open(false), c.valid ? 0 : 1);
        if (c.valid) {
            EXPECT_EQ(line->Settings(), comm.GetLineSettings());
        }
    }
    // The last case left a rejected rate behind.
    comm.SetStopBits(1);
    // Both rejected numbers are replaced, the rate by 19200 and stop-bit code 1 by 0, after which
    // Open succeeds with exactly those settings.
    comm.SetBaudRate(19200);
    comm.SetStopBits(0);
    EXPECT_EQ(comm.Open(false), 0);
    EXPECT_EQ(line->Settings(), (LineSettings{19200, 8, Parity::None, StopBits::One}));
}

TEST_F(ProtocolTest, RefusedSettingsCloseThePort) {
    // When the line refuses the settings, Open gives 1 and closes the transport as well as the
    // port.
    line->FailConfigure(true);
    comm.SetBaudRate(19200);
    EXPECT_EQ(comm.Open(false), 1);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(line->IsOpen());
    EXPECT_FALSE(comm.GetHandle().IsValid());
}

TEST_F(ProtocolTest, FailedOpenReportsWhy) {
    comm.Close();
    refuseOpen = true;
    comm.SetPortName("COM3:");
    EXPECT_EQ(comm.Open(false), 1);
    EXPECT_EQ(requested.back(), "COM3:") << "the name reaches the factory as it is";
    const PortHandle handle = comm.GetHandle();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.error, OpenError::Busy);
    // The error text joins a description of the Busy error with the opener's detail; the later
    // successful Open clears it.
    EXPECT_EQ(comm.GetOpenErrorText(), "port in use by another program: held by another program");
    EXPECT_FALSE(comm.IsOpen());
    comm.Close();  // harmless

    refuseOpen = false;
    EXPECT_EQ(comm.Open(false), 0);
    EXPECT_TRUE(comm.GetHandle().IsValid());
    EXPECT_EQ(comm.GetOpenErrorText(), "");
}

TEST(ProtocolFresh, NeverOpenedHandleIsInvalid) {
    VirtualClock clock;
    MSP_Comm comm(clock);
    EXPECT_FALSE(comm.GetHandle().IsValid());
    // Defaults before any Open: COM1:, 38400 baud, a 2000 ms response timeout and a log of two
    // empty lines.
    EXPECT_EQ(comm.GetPortName(), "COM1:");
    EXPECT_EQ(comm.GetBaudRate(), 38400);
    EXPECT_EQ(comm.GetResponseTimeout(), 2000u);
    EXPECT_EQ(comm.GetLogText(), "\r\n>\r\n>");
}

TEST_F(ProtocolTest, SendBreakHoldsTheLine) {
    comm.SendBreak(500);
    const auto breaks = line->EventsOf(Kind::Break);
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_TRUE(breaks[0].on);
    EXPECT_FALSE(breaks[1].on);
    EXPECT_EQ(breaks[1].atUs - breaks[0].atUs, 500000u);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// ScriptedPorts opens ports by name exclusively: the name works with or without a trailing colon,
// a second MSP_Comm on the same port gets Busy, and it opens once the first closes.
TEST(ProtocolByName, OpensThroughFactoryExclusively) {
    VirtualClock clock;
    test::ScriptedPorts ports(clock, "linkscript");
    test::ScriptedTransport& line = ports.Add("dev");
    line.WhenWritten({0x80}, {0x90});

    MSP_Comm first(clock);
    first.SetPortName(ports.PortName("dev") + ":");
    ASSERT_EQ(first.Open(false), 0);
    EXPECT_EQ(first.Ping(1), 0);

    MSP_Comm second(clock);
    second.SetPortName(ports.PortName("dev"));
    EXPECT_EQ(second.Open(false), 1);
    EXPECT_EQ(second.GetHandle().error, OpenError::Busy);
    EXPECT_NE(second.GetOpenErrorText().find("in use"), std::string::npos);

    first.Close();
    EXPECT_EQ(second.Open(false), 0);
}

}  // namespace
}  // namespace kestrune
