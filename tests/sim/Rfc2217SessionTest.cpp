/*
 * Tests Rfc2217Session on a SimLine whose RecordingPeer echoes. Bytes are fed in through Receive,
 * and the session's replies are read from its Output buffer. The tests cover telnet option
 * negotiation and COM-PORT-OPTION commands, each answered with its code plus 100. They also cover
 * IAC doubling in both directions, commands split across reads, and suspend and resume of data to
 * the client.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Rfc2217Session.h"
#include "tests/sim/TestPeers.h"

namespace kestrune::sim {
namespace {

using S = Rfc2217Session;
using Bytes = std::vector<uint8_t>;

// Copies and then clears Output, so each call returns only what was produced since the last.
Bytes Out(S& session) {
    Bytes bytes(session.Output().begin(), session.Output().end());
    session.Output().clear();
    return bytes;
}

// Builds IAC SB COM-PORT code value IAC SE, doubling each 0xFF in the value as the protocol
// requires; Command(1, {0, 0, 1, 0xFF}) carries the value bytes 0 0 1 0xFF 0xFF.
Bytes Command(uint8_t code, Bytes value) {
    Bytes bytes = {S::kIac, S::kSb, S::kComPort, code};
    for (uint8_t b : value) {
        bytes.push_back(b);
        if (b == S::kIac)
            bytes.push_back(b);
    }
    bytes.push_back(S::kIac);
    bytes.push_back(S::kSe);
    return bytes;
}

// Members initialise in declaration order, and each is built from the one above it, so their order
// must stay.
struct Fixture {
    testing::RecordingPeer peer{LineSettings{}, /*echo=*/true};
    SimLine line{peer};
    S session{line};

    // Feeds bytes at atUs and returns whatever the session wrote in reply.
    Bytes Send(const Bytes& bytes, uint64_t atUs = 0) {
        session.Receive(bytes.data(), bytes.size(), atUs);
        return Out(session);
    }
};

TEST(SimRfc2217Session, NegotiatesTheThreeOptionsAndRefusesOthers) {
    Fixture f;
    // Start offers WILL and DO for BINARY and SGA, and DO for COM-PORT, before the client has sent
    // anything.
    f.session.Start();
    EXPECT_EQ(Out(f.session),
              (Bytes{S::kIac, S::kWill, S::kBinary, S::kIac, S::kDo, S::kBinary, S::kIac, S::kWill,
                     S::kSga, S::kIac, S::kDo, S::kSga, S::kIac, S::kDo, S::kComPort}));
    // Answers to our own offers need no reply; a new request is agreed once; others refused.
    EXPECT_EQ(f.Send({S::kIac, S::kDo, S::kBinary, S::kIac, S::kWill, S::kComPort}), Bytes{});
    // A DO for COM-PORT is a new request: agreed with WILL the first time, then ignored once the
    // option is on.
    EXPECT_EQ(f.Send({S::kIac, S::kDo, S::kComPort}), (Bytes{S::kIac, S::kWill, S::kComPort}));
    EXPECT_EQ(f.Send({S::kIac, S::kDo, S::kComPort}), Bytes{});
    // Unsupported options are refused: DO with WONT, WILL with DONT. A DONT for COM-PORT is
    // confirmed with WONT.
    EXPECT_EQ(f.Send({S::kIac, S::kDo, 1 /*ECHO*/}), (Bytes{S::kIac, S::kWont, 1}));
    EXPECT_EQ(f.Send({S::kIac, S::kWill, 24 /*TTYPE*/}), (Bytes{S::kIac, S::kDont, 24}));
    EXPECT_EQ(f.Send({S::kIac, S::kDont, S::kComPort}), (Bytes{S::kIac, S::kWont, S::kComPort}));
}

// The cases run in order on one fixture, so queries report earlier settings. The baud query with
// value 0 returns 0x4B00, which is 19200 from the first case. Refused values leave the setting as
// it was, so data size 9 answers 7. Hardware flow is answered with 1, which in RFC 2217 means no
// flow control.
TEST(SimRfc2217Session, CommandsChangeTheLineAndAreAnswered) {
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    const Case cases[] = {
        {"baud 19200", Command(1, {0, 0, 0x4B, 0}), Command(101, {0, 0, 0x4B, 0})},
        {"baud query", Command(1, {0, 0, 0, 0}), Command(101, {0, 0, 0x4B, 0})},
        {"baud with an IAC byte", Command(1, {0, 0, 0x01, 0xFF}), Command(101, {0, 0, 1, 0xFF})},
        {"data size 7", Command(2, {7}), Command(102, {7})},
        {"data size 9 refused", Command(2, {9}), Command(102, {7})},
        {"parity even", Command(3, {3}), Command(103, {3})},
        {"stop size 1.5 refused", Command(4, {3}), Command(104, {1})},
        {"stop size 2", Command(4, {2}), Command(104, {2})},
        {"DTR on", Command(5, {8}), Command(105, {8})},
        {"DTR query", Command(5, {7}), Command(105, {8})},
        {"RTS query", Command(5, {10}), Command(105, {12})},
        {"break on", Command(5, {5}), Command(105, {5})},
        {"break query", Command(5, {4}), Command(105, {5})},
        {"break off", Command(5, {6}), Command(105, {6})},
        {"hardware flow refused", Command(5, {3}), Command(105, {1})},
        {"line state mask", Command(10, {0x10}), Command(110, {0x10})},
        {"modem state mask", Command(11, {0xFF}), Command(111, {0xFF})},
        {"purge both", Command(12, {3}), Command(112, {3})},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.Send(c.request, 10), c.reply);
    }
    // Baud ends as 0x1FF, or 511, from the case with the doubled IAC, after the 7-bit, even-parity
    // and two-stop-bit cases.
    EXPECT_EQ(f.line.HostSettings(), (LineSettings{0x1FF, 7, Parity::Even, StopBits::Two}));
    EXPECT_TRUE(f.line.HostDtr());
    EXPECT_FALSE(f.line.HostRts());
    // Break on and break off. DTR rose once; RTS stayed low, so there is only one modem-line
    // change.
    ASSERT_EQ(f.peer.breaks.size(), 2u);
    EXPECT_EQ(f.peer.lines.size(), 1u);
}

// The first read ends inside a subnegotiation header, so the parser state must carry over between
// Receive calls.
TEST(SimRfc2217Session, DataIsUnescapedToTheLineAndEscapedToTheClient) {
    Fixture f;
    // A command split over two reads and data around it.
    Bytes first = {0x41, S::kIac, S::kIac, 0x42, S::kIac, S::kSb, S::kComPort};
    Bytes second = {2, 8, S::kIac, S::kSe, S::kIac, 241 /* NOP */, 0x43};
    f.Send(first, 0);
    EXPECT_EQ(f.Send(second, 0), Command(102, {8}));
    // The four data bytes are 0x41, 0xFF from IAC IAC, 0x42 and 0x43; the NOP is dropped. By 100
    // ms all four have reached the peer and been echoed.
    f.line.AdvanceTo(100'000);
    ASSERT_EQ(f.peer.heard.size(), 4u);
    EXPECT_EQ(f.peer.heard[1].value, 0xFF);
    EXPECT_EQ(f.peer.heard[3].value, 0x43);
    uint8_t echo[8];
    size_t n = f.line.HostRead(echo, sizeof echo, 100'000);
    // SendData doubles the echoed 0xFF into IAC IAC for the client.
    f.session.SendData(echo, n);
    EXPECT_EQ(Out(f.session), (Bytes{0x41, 0xFF, 0xFF, 0x42, 0x43}));
}

// Command 8 suspends data to the client. Data sent meanwhile is held, then released, escaped,
// right after the reply to command 9.
TEST(SimRfc2217Session, SuspendHoldsDataUntilResume) {
    Fixture f;
    EXPECT_EQ(f.Send(Command(8, {})), Command(108, {}));
    const uint8_t data[] = {1, 0xFF};
    f.session.SendData(data, 2);
    EXPECT_TRUE(Out(f.session).empty());
    Bytes expected = Command(109, {});
    expected.insert(expected.end(), {1, 0xFF, 0xFF});
    EXPECT_EQ(f.Send(Command(9, {})), expected);
}

}  // namespace
}  // namespace kestrune::sim
