/*
 * Checks CModbusLink against a ScriptedTransport that runs on a VirtualClock, so time-outs and
 * reply delays cost no real time. The fixture gives the link an opener that records each port name
 * it is asked for and hands out the same scripted line each time, reopening it after a Close.
 * Tests script replies with WhenWritten, keyed on the exact request bytes and delayed in
 * microseconds. They then check the call's result, the caller's buffer and LastFault. Between
 * scripted cases the clock is moved on a full second so no leftover bytes reach the next exchange.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modbus/ModbusCodec.h"
#include "modbus/ModbusLink.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune {
namespace {

using test::ScriptedTransport;
using Bytes = std::vector<uint8_t>;
using Kind = ScriptedTransport::EventKind;

// Two milliseconds from the end of the request to the reply, well inside the 500 ms response
// time-out the fixture sets.
constexpr uint64_t kReplyDelayUs = 2000;

// Appends the RTU CRC to a copy, so scripted frames match byte for byte what the link sends or
// will accept.
Bytes WithCrc(Bytes frame) {
    modbus::AppendCrc(frame);
    return frame;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A CModbusLink whose port opener hands out one scripted line.
class ModbusLinkTest : public ::testing::Test {
protected:
    // The opener returns an empty OpenOutcome while refuseOpen_ is set, which the link sees as a
    // failed open. Otherwise it reopens the shared line if an earlier Close shut it and hands out
    // a new handle to it.
    ModbusLinkTest()
        : line_(std::make_shared<ScriptedTransport>(clock_)),
          link_(clock_, [this](const std::string& name) -> OpenOutcome {
              openedNames_.push_back(name);
              OpenOutcome opened;
              if (refuseOpen_)
                  return opened;
              if (!line_->IsOpen())
                  line_->Reopen();
              opened.transport = ScriptedTransport::Handle(line_);
              return opened;
          }) {
        // The trailing colon is dropped before the opener is called: "COM3:" is asked for as
        // "COM3", as the first test checks.
        settings_.portName = "COM3:";
        settings_.baudIndex = 5;
        settings_.mode = 1;
        // Half a second; together with the port's read time-outs this keeps every failed exchange
        // under the 800 ms the failure tests allow.
        settings_.responseTimeout = 500;
    }
    // PortHandle is read through the class rather than through this object, so closing here leaves
    // no open port behind for the next test.
    ~ModbusLinkTest() override { link_.Close(); }

    void OpenAs(int mode) {
        settings_.mode = mode;
        link_.SetSettings(settings_);
        ASSERT_TRUE(link_.Open());
        // Drops the configure and DTR records of the open, so later checks of WrittenBytes see
        // only the exchange under test.
        line_->ClearRecords();
    }

    VirtualClock clock_;
    std::shared_ptr<ScriptedTransport> line_;
    CModbusLink link_;
    SCommSettings settings_;
    std::vector<std::string> openedNames_;
    bool refuseOpen_ = false;
};

TEST_F(ModbusLinkTest, OpenConfiguresTheLineAndRaisesDtr) {
    // Index codes as the line receives them: baud index 4 gives 19200, data bits 0 gives 7, parity
    // 2 gives odd, stop bits 1 gives two.
    settings_.baudIndex = 4;
    settings_.dataBits = 0;
    settings_.parity = 2;
    settings_.stopBits = 1;
    link_.SetSettings(settings_);
    ASSERT_TRUE(link_.Open());
    EXPECT_EQ(openedNames_, std::vector<std::string>{"COM3"});
    EXPECT_EQ(line_->Settings(), (LineSettings{19200, 7, Parity::Odd, StopBits::Two}));
    EXPECT_TRUE(line_->Dtr());
    EXPECT_FALSE(line_->Rts());
    ASSERT_NE(CModbusLink::PortHandle(), nullptr);

    link_.Close();
    EXPECT_EQ(CModbusLink::PortHandle(), nullptr);
    EXPECT_FALSE(line_->IsOpen());
    auto dtr = line_->EventsOf(Kind::Dtr);
    ASSERT_FALSE(dtr.empty());
    EXPECT_FALSE(dtr.back().on);  // lowered before the line closed
    link_.Close();                // closing twice is harmless
}

TEST_F(ModbusLinkTest, OpenForMicroUsesEightNoneTwoAndKeepsTheSettings) {
    settings_.dataBits = 0;
    settings_.parity = 1;
    link_.SetSettings(settings_);
    ASSERT_TRUE(link_.OpenForMicro());
    // The line gets 38400 8N2 whatever the settings say, and GetSettings afterwards still returns
    // them unchanged.
    EXPECT_EQ(line_->Settings(), (LineSettings{38400, 8, Parity::None, StopBits::Two}));
    EXPECT_EQ(link_.GetSettings(), settings_);
}

TEST_F(ModbusLinkTest, SecondOpenClosesTheFirstAndBadNamesFail) {
    link_.SetSettings(settings_);
    ASSERT_TRUE(link_.Open());
    ASSERT_TRUE(link_.Open());
    // The second Open shuts the first handle, and exactly one Close reaches the line, which is
    // then open again.
    EXPECT_EQ(line_->EventsOf(Kind::Close).size(), 1u);
    EXPECT_TRUE(line_->IsOpen());

    // An empty name (or a bare colon) fails after the open port was closed.
    settings_.portName = ":";
    link_.SetSettings(settings_);
    EXPECT_FALSE(link_.Open());
    EXPECT_EQ(CModbusLink::PortHandle(), nullptr);
    EXPECT_FALSE(line_->IsOpen());

    settings_.portName = "COM3";
    link_.SetSettings(settings_);
    refuseOpen_ = true;
    // A refused open still asked the opener for the trimmed name.
    EXPECT_FALSE(link_.Open());
    EXPECT_EQ(openedNames_.back(), "COM3");

    refuseOpen_ = false;
    // The opener succeeds, but configuring the line fails; the link then holds no port, and the
    // line is left closed.
    line_->FailConfigure(true);
    EXPECT_FALSE(link_.Open());
    EXPECT_EQ(CModbusLink::PortHandle(), nullptr);
    EXPECT_FALSE(line_->IsOpen());
}

TEST_F(ModbusLinkTest, ExchangesFailWithoutAnOpenPort) {
    uint8_t buffer[4] = {};
    // With no port open both calls return false before anything is sent.
    EXPECT_FALSE(link_.ReadItems(83, 1, buffer, 4));
    EXPECT_FALSE(link_.WriteItems(98, 1, buffer, 4));
    EXPECT_TRUE(line_->Written().empty());
}

TEST_F(ModbusLinkTest, RtuReadSkipsLeadingBytesAndReversesItems) {
    OpenAs(1);
    // Address 1, function 4, start register 0x53 (83), two items.
    const Bytes request = {0x01, 0x04, 0x00, 0x53, 0x00, 0x02};
    // Noise before the address is skipped; the byte count field is not checked.
    Bytes reply = {0x55, 0xFE};
    Bytes frame = WithCrc({0x01, 0x04, 0x99, 0x40, 0x80, 0x00, 0x00, 0xC1, 0x20, 0x00, 0x00});
    reply.insert(reply.end(), frame.begin(), frame.end());
    line_->WhenWritten(WithCrc(request), reply, kReplyDelayUs);

    float values[2] = {};
    ASSERT_TRUE(link_.ReadItems(83, 2, values, 4));
    EXPECT_EQ(values[0], 4.0f);
    EXPECT_EQ(values[1], -10.0f);
    // Only the request went out; the leading noise of the reply did not disturb the CRC check.
    EXPECT_EQ(line_->WrittenBytes(), WithCrc(request));
}

TEST_F(ModbusLinkTest, AReplyThatStartsAtOnceIsKept) {
    // A line without transmission delay (a pseudo-terminal, a fast adapter) can deliver the
    // reply before the write call has returned.
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        OpenAs(mode);
        // A delay of 0 queues the reply as the write completes.
        if (mode == 1)
            line_->WhenWritten(WithCrc({0x01, 0x04, 0x00, 0x4E, 0x00, 0x01}),
                               WithCrc({0x01, 0x04, 0x02, 0x00, 0x07}), 0);
        else
            line_->WhenWritten(Text(modbus::BuildAsciiRead(1, 78, 1)), Text(":0103020007F3\r\n"),
                               0);
        uint16_t value = 0;
        EXPECT_TRUE(link_.ReadItems(78, 1, &value, 2));
        EXPECT_EQ(value, 7);
    }
}

TEST_F(ModbusLinkTest, RtuReadFailuresLeaveTheBufferAlone) {
    struct Case {
        const char* what;
        Bytes reply;
        SExchangeFault::Kind fault;
    };
    using Kind = SExchangeFault::Kind;
    const Bytes good = WithCrc({0x01, 0x04, 0x04, 0x40, 0x80, 0x00, 0x00});
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    Bytes cutShort(good.begin(), good.end() - 1);
    Bytes exceptionBadCrc = WithCrc({0x01, 0x84, 0x02});
    exceptionBadCrc.back() ^= 0x01;
    const Case cases[] = {
        {"exception reply", WithCrc({0x01, 0x84, 0x02}), Kind::Refused},
        {"exception reply with a bad CRC", exceptionBadCrc, Kind::BadReply},
        {"bad CRC", badCrc, Kind::BadReply},
        {"cut short", cutShort, Kind::BadReply},
        {"silence", {}, Kind::NoReply},
        {"another function", WithCrc({0x01, 0x03, 0x04, 0x40, 0x80, 0x00, 0x00}), Kind::BadReply},
    };
    OpenAs(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Times(1) lets each scripted reply answer a single request, so it cannot answer the next
        // case as well.
        line_->WhenWritten(WithCrc({0x01, 0x04, 0x00, 0x53, 0x00, 0x01}), c.reply, kReplyDelayUs)
            .Times(1);
        float value = 7.0f;
        const uint64_t start = clock_.NowUs();
        EXPECT_FALSE(link_.ReadItems(83, 1, &value, 4));
        EXPECT_EQ(value, 7.0f);
        EXPECT_EQ(link_.LastFault().kind, c.fault);
        // Every failure ends within the response time-out plus the port's read time-outs.
        EXPECT_LT(clock_.NowUs() - start, 800'000u);
        clock_.AdvanceUs(1'000'000);  // let what is left drain away
    }
}

TEST_F(ModbusLinkTest, ShortResponseTimeoutsActAsTwentyMilliseconds) {
    // Both 0 and 5 ms behave as 20 ms, so a reply starting at 19 ms is still taken.
    for (int timeout : {0, 5}) {
        SCOPED_TRACE(timeout);
        settings_.responseTimeout = timeout;
        OpenAs(1);
        // The reply starts 19 ms after the request.
        line_
            ->WhenWritten(WithCrc({0x01, 0x04, 0x00, 0x4E, 0x00, 0x01}),
                          WithCrc({0x01, 0x04, 0x02, 0x00, 0x0A}), 19'000)
            .Times(1);
        uint16_t delay = 0;
        EXPECT_TRUE(link_.ReadItems(78, 1, &delay, 2));
        EXPECT_EQ(delay, 10);
    }
    // A silent device still costs more than 20 ms.
    const uint64_t start = clock_.NowUs();
    uint16_t delay = 0;
    EXPECT_FALSE(link_.ReadItems(78, 1, &delay, 2));
    // The same short setting never gives up before 20 ms have passed.
    EXPECT_GT(clock_.NowUs() - start, 20'000u);
}

TEST_F(ModbusLinkTest, RtuReadEndsAtTheIntervalTimeout) {
    // At code 5 the port gives up after 200 / 6 = 33 ms of silence inside a reply.
    OpenAs(1);
    const Bytes request = WithCrc({0x01, 0x04, 0x00, 0x53, 0x00, 0x01});
    const Bytes reply = WithCrc({0x01, 0x04, 0x04, 0x40, 0x80, 0x00, 0x00});
    for (uint64_t gapUs : {20'000u, 50'000u}) {
        SCOPED_TRACE(gapUs);
        line_->OnWrite([&](ScriptedTransport& line, uint8_t, uint64_t) {
            // The callback runs once per written byte; the reply is queued only once a whole
            // request has gone out, which the running total shows as a multiple of the request's
            // size.
            if (line.WrittenBytes().size() % request.size() == 0) {
                // The gap falls inside the last read, after its first data bytes.
                line.QueueIn(kReplyDelayUs, Bytes(reply.begin(), reply.begin() + 7));
                line.QueueIn(kReplyDelayUs + gapUs, Bytes(reply.begin() + 7, reply.end()));
            }
        });
        float value = 0;
        // 20 ms is under the 33 ms interval limit, so the read succeeds; 50 ms exceeds it, so the
        // read fails.
        EXPECT_EQ(link_.ReadItems(83, 1, &value, 4), gapUs < 33'000);
        clock_.AdvanceUs(1'000'000);
    }
}

TEST_F(ModbusLinkTest, RtuWriteOfACalibrationRecord) {
    OpenAs(1);
    uint8_t record[45];
    for (int i = 0; i < 45; ++i)
        record[i] = static_cast<uint8_t>(i);
    const Bytes request = modbus::BuildRtuWrite(1, 104, 1, 45, record);
    line_->WhenWritten(request, WithCrc({0x01, 0x10, 0x00, 0x68, 0x00, 0x01}), kReplyDelayUs);
    ASSERT_TRUE(link_.WriteItems(104, 1, record, 45));
    const Bytes sent = line_->WrittenBytes();
    // 54 = address, function, two start bytes, two count bytes, the byte count, 45 record bytes
    // and two CRC bytes.
    ASSERT_EQ(sent.size(), 54u);
    EXPECT_EQ(sent[6], 45);
    // The byte count is 45, and the record's last byte, 44, goes first.
    EXPECT_EQ(sent[7], 44);
}

TEST_F(ModbusLinkTest, RtuWriteFailures) {
    const float value = 1.0f;
    const Bytes request = modbus::BuildRtuWrite(1, 98, 1, 4, modbus::PackFloat(value).data());
    Bytes badCrc = WithCrc({0x01, 0x10, 0x00, 0x62, 0x00, 0x01});
    // Index 6 is the first CRC byte of the six-byte acknowledgement, so only the check fails.
    badCrc[6] ^= 0xFF;
    OpenAs(1);
    using Kind = SExchangeFault::Kind;
    const std::pair<Bytes, Kind> cases[] = {
        {WithCrc({0x01, 0x90, 0x02}), Kind::Refused},
        {badCrc, Kind::BadReply},
        {Bytes{}, Kind::NoReply},
    };
    for (const auto& [reply, fault] : cases) {
        line_->WhenWritten(request, reply, kReplyDelayUs).Times(1);
        EXPECT_FALSE(link_.WriteItems(98, 1, &value, 4));
        EXPECT_EQ(link_.LastFault().kind, fault);
        clock_.AdvanceUs(1'000'000);
    }
    // The last case left is silence, so the fault text is the one for no reply.
    EXPECT_EQ(link_.LastFault().Text(), "no reply");
}

TEST_F(ModbusLinkTest, AsciiReadOfTheIdentity) {
    OpenAs(0);
    // Lower-case digits are accepted; the 12-byte text travels last byte first.
    std::string identity = "7730617-R006";
    // The device sends the text reversed, and the link turns it back into the order of identity.
    std::string reversed(identity.rbegin(), identity.rend());
    std::vector<uint8_t> body = {0x01, 0x03, 0x0C};
    body.insert(body.end(), reversed.begin(), reversed.end());
    std::string reply = modbus::AsciiFrame(body);
    for (char& c : reply)
        c = static_cast<char>(std::tolower(c));
    // A stray CR LF before the frame is skipped; the request is the ASCII read of one item at
    // register 1.
    line_->WhenWritten(Text(":010300010001FA\r\n"), Text("\r\n" + reply), kReplyDelayUs);

    char text[12] = {};
    ASSERT_TRUE(link_.ReadItems(1, 1, text, 12));
    EXPECT_EQ(std::string(text, 12), identity);
    EXPECT_EQ(line_->WrittenBytes(), Text(":010300010001FA\r\n"));
}

TEST_F(ModbusLinkTest, AsciiReadChecksTheLengthAndTheLrc) {
    const Bytes request = Text(modbus::BuildAsciiRead(1, 78, 1));
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
    };
    const Case cases[] = {
        {"good", ":010302000AF0\r\n", true},
        {"wrong LRC", ":010302000A00\r\n", false},
        // A value of 5 (LRC F5) that reached the line as 21: the LRC catches it.
        {"corrupted value", ":0103020015F5\r\n", false},
        {"cut short with CR LF", ":010302000A\r\n", false},
        {"exception", ":018302FA\r\n", false},
        {"not hex", ":0103020Z0AF0\r\n", false},
        {"silence", "", false},
    };
    OpenAs(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line_->WhenWritten(request, Text(c.reply), kReplyDelayUs).Times(1);
        uint16_t value = 0xFFFF;
        EXPECT_EQ(link_.ReadItems(78, 1, &value, 2), c.ok);
        // A failed read leaves the caller's value as it was.
        EXPECT_EQ(value, c.ok ? 10 : 0xFFFF);
        clock_.AdvanceUs(1'000'000);
    }
}

TEST_F(ModbusLinkTest, AsciiWriteChecksTheReplyLrc) {
    const uint16_t value = 0x0001;
    const Bytes request =
        Text(modbus::BuildAsciiWrite(1, 144, 1, 2, reinterpret_cast<const uint8_t*>(&value)));
    // The word 0x0001 is sent as "0001" after the byte count 02, with the LRC closing the frame.
    EXPECT_EQ(std::string(request.begin(), request.end()), ":0110009000010200015B\r\n");
    OpenAs(0);
    const std::string good = modbus::AsciiFrame({0x01, 0x10, 0x00, 0x90, 0x00, 0x01});
    std::string badLrc = good;
    // In the good reply, the 12 hex digits of six bytes follow the colon, so index 13 is the first
    // LRC digit; flipping it between '0' and '1' breaks only the LRC.
    badLrc[13] = badLrc[13] == '0' ? '1' : '0';
    struct Case {
        std::string reply;
        bool ok;
    };
    for (const Case& c : {Case{good, true}, Case{badLrc, false}, Case{":019002FA\r\n", false}}) {
        SCOPED_TRACE(c.reply);
        line_->WhenWritten(request, Text(c.reply), kReplyDelayUs).Times(1);
        EXPECT_EQ(link_.WriteItems(144, 1, &value, 2), c.ok);
        clock_.AdvanceUs(1'000'000);
    }
}

TEST_F(ModbusLinkTest, AdoptedPortIsReleasedByClose) {
    auto borrowed = std::make_shared<ScriptedTransport>(clock_, LineSettings{9600});
    // An adopted port is served without going through the fixture's opener.
    CModbusLink::AdoptPort(ScriptedTransport::Handle(borrowed));
    EXPECT_EQ(CModbusLink::PortHandle()->Name(), borrowed->Name());
    link_.Close();
    // Close treats the adopted port like an opened one: it lowers DTR and closes the line.
    EXPECT_FALSE(borrowed->IsOpen());
    EXPECT_FALSE(borrowed->Dtr());
}

}  // namespace
}  // namespace kestrune
