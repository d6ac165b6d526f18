// The boot loader driver's bytes and line sequences on a scripted line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "tests/bootloader/BslFrames.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune {
namespace {

using test::ScriptedTransport;
using Bytes = std::vector<uint8_t>;

// Serial settings for the scripted line: 9600 baud, 8 data bits, even parity, one stop bit.
const LineSettings k8E1{9600, 8, Parity::Even, StopBits::One};

// Transport and loader share one VirtualClock, so the loader's timeouts pass in virtual time and
// the tests can measure them without waiting.
struct Wire {
    VirtualClock clock;
    ScriptedTransport line{clock, k8E1};
    MSP_BootLoader loader{clock};
    // The loader must be given the line before any call, or it has nothing to write to.
    Wire() { loader.SetPortHandle(&line); }
};

// Appends the loader's own checksum low byte first; the literal frame below ends 0x83, 0xE0, so
// its eight header bytes sum to 0xE083.
Bytes WithChecksum(Bytes frame) {
    const uint16_t sum = MSP_BootLoader::Checksum(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    return frame;
}

TEST(BootLoaderWire, VersionReadIsTheExactFrameAndItsDataReplyIsTaken) {
    Wire w;
    const Bytes frame{0x80, 0x14, 0x04, 0x04, 0xFA, 0x0F, 0x02, 0x00, 0x83, 0xE0};
    // Checks the helper against a hand-written frame, so later frames built with it can be
    // trusted.
    EXPECT_EQ(WithChecksum({0x80, 0x14, 0x04, 0x04, 0xFA, 0x0F, 0x02, 0x00}), frame);
    // The sync byte 0x80 is answered 0x90 exactly once; a second sync would go unanswered.
    w.line.WhenWritten({0x80}, {0x90}).Times(1);
    // The data reply arrives once the sync plus the 10-byte frame (11 bytes) have been written.
    w.line.AfterWrittenCount(1 + frame.size(), WithChecksum({0x80, 0x00, 0x02, 0x02, 0x01, 0x10}));

    ASSERT_EQ(w.loader.TxRx(MSP_BootLoader::kCmdReadBlock, 0x0FFA, 2), MSP_BootLoader::kOk);
    Bytes expected{0x80};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(w.line.WrittenBytes(), expected);
    // Reply keeps only the two data bytes, without header, lengths or checksum.
    EXPECT_EQ(w.loader.Reply(), (Bytes{0x01, 0x10}));
}

TEST(BootLoaderWire, OddAddressAndLengthAreWidenedWithFillBytes) {
    Wire w;
    w.line.WhenWritten({0x80}, {0x90}).Times(1);
    // Address 0x1001 is odd, so the frame starts at 0x1000 with one 0xFF fill byte; 1 fill + 3
    // data = 4, already even, so no fill at the end.
    w.loader.TxRx(MSP_BootLoader::kCmdWriteBlock, 0x1001, 3, {0x11, 0x22, 0x33});
    auto frames = test::SplitBslFrames(w.line.WrittenBytes());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, WithChecksum({0x80, 0x12, 0x08, 0x08, 0x00, 0x10, 0x04, 0x00, 0xFF,
                                             0x11, 0x22, 0x33}));

    // A read at an odd address starts one byte earlier and rounds its length up to even.
    Wire r;
    r.line.WhenWritten({0x80}, {0x90}).Times(1);
    // 0x2003 to 0x2006 moves to 0x2002 and becomes 5 bytes, then rounds up to 6.
    r.loader.TxRx(MSP_BootLoader::kCmdReadBlock, 0x2003, 4);
    frames = test::SplitBslFrames(r.line.WrittenBytes());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].address, 0x2002);
    EXPECT_EQ(frames[0].length, 6);
}

TEST(BootLoaderWire, FirstReplyByteDecidesTheResult) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    };
    const Case cases[] = {
        {"acknowledge", {0x90}, MSP_BootLoader::kOk},
        {"acknowledge, low nibble ignored", {0x9F}, MSP_BootLoader::kOk},
        {"negative acknowledge", {0xA0}, MSP_BootLoader::kNak},
        {"0x7 refusal", {0x70}, MSP_BootLoader::kRefused7x},
        {"other byte", {0x55}, MSP_BootLoader::kBadReply},
        {"silence", {}, MSP_BootLoader::kNoReply},
        {"data frame", WithChecksum({0x80, 0x00, 0x02, 0x02, 0xAB, 0xCD}), MSP_BootLoader::kOk},
        {"data frame, bad checksum",
         {0x80, 0x00, 0x02, 0x02, 0xAB, 0xCD, 0x00, 0x00},
         MSP_BootLoader::kBadReply},
        {"data frame, lengths differ", WithChecksum({0x80, 0x00, 0x02, 0x04, 0xAB, 0xCD}),
         MSP_BootLoader::kBadReply},
        {"data frame, cut short", {0x80, 0x00, 0x04, 0x04, 0xAB}, MSP_BootLoader::kBadReply},
    };
    for (const Case& c : cases) {
        Wire w;
        // The reply is released after 10 written bytes: header, command, two lengths, 4 data bytes
        // and 2 checksum bytes. No sync is sent by SendFrame.
        w.line.AfterWrittenCount(10, c.reply);
        const uint64_t start = w.clock.NowUs();
        EXPECT_EQ(w.loader.SendFrame(0x14, {0x00, 0x11, 0x02, 0x00}), c.result) << c.name;
        // Every wait is bounded: 10 s for the first byte, 1 s for each later wait.
        EXPECT_LE(w.clock.NowUs() - start, 12'000'000u) << c.name;
        // Silence must use up the whole first-byte wait before it gives kNoReply.
        if (c.reply.empty()) {
            EXPECT_GE(w.clock.NowUs() - start, 10'000'000u);
        }
    }
}

TEST(BootLoaderWire, EntrySequenceAndTheApplicationsAnswerToTheProbe) {
    Wire w;
    // Syncs are acknowledged, but the probe 0x7A gets a negative acknowledge, which makes entry
    // fail with code 99.
    w.line.WhenWritten({0x80}, {0x90});
    w.line.WhenWritten({0x7A}, {0xA0});
    EXPECT_EQ(w.loader.EnterBootLoader(), 99);
    EXPECT_EQ(w.loader.GetStatusText(), " Error Boot Loading ...");
    EXPECT_NE(w.loader.GetLoaderState(), MSP_BootLoader::kReady);

    // DTR and RTS: TEST low, reset on, two TEST pulses, reset released while TEST is high.
    std::vector<std::pair<char, bool>> lines;
    // Only DTR and RTS changes are kept, in the order they were made; other events are skipped.
    for (const auto& e : w.line.Events()) {
        if (e.kind == ScriptedTransport::EventKind::Dtr)
            lines.push_back({'D', e.on});
        else if (e.kind == ScriptedTransport::EventKind::Rts)
            lines.push_back({'R', e.on});
    }
    const std::vector<std::pair<char, bool>> invoke{{'D', false}, {'R', true},  {'D', false},
                                                    {'D', true},  {'D', false}, {'D', true},
                                                    {'R', false}, {'D', false}};
    EXPECT_EQ(lines, invoke);
}

TEST(BootLoaderWire, SilentTargetFailsEntryWithinItsTimeLimits) {
    Wire w;
    const uint64_t start = w.clock.NowUs();
    // With nothing scripted, every sync goes unanswered, and entry gives 1.
    EXPECT_EQ(w.loader.EnterBootLoader(), 1);
    // Reset sequence (about 0.6 s) and three syncs of 200 ms.
    EXPECT_LT(w.clock.NowUs() - start, 1'500'000u);
    // After three failed syncs nothing more is written: no probe and no frame.
    EXPECT_EQ(w.line.WrittenBytes(), (Bytes{0x80, 0x80, 0x80}));
}

TEST(BootLoaderWire, PasswordComesFromTheFilesInterruptVectors) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::vector<std::pair<size_t, uint8_t>> expect;  // password index, value
    };
    // Builds "00 01 ... 1F": 32 hex bytes whose values equal their positions.
    std::string line32;
    for (int i = 0; i < 32; ++i)
        line32 += (i ? " " : "") + std::string(1, "0123456789ABCDEF"[i / 16]) +
                  "0123456789ABCDEF"[i % 16];
    // A byte at address A lands at password index A - 0xFFE0, and bytes not given stay 0xFF. For
    // example, @FFFE fills indexes 30 and 31. A block at 0xFFD0 puts its bytes 0x10 to 0x1F at
    // indexes 0 to 15.
    const Case cases[] = {
        {"one line of 32 bytes fills it",
         "@FFE0\r\n" + line32 + "\r\nq\r\n",
         0,
         {{0, 0x00}, {17, 0x11}, {31, 0x1F}}},
        // The usual 16-byte lines put the vectors on two lines; both belong to the password.
        {"two lines of 16 bytes fill it",
         "@FFE0\r\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\r\n"
         "11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20\r\nq\r\n",
         0,
         {{0, 0x01}, {15, 0x10}, {16, 0x11}, {31, 0x20}}},
        {"placed by its address",
         "@FFFE\r\n00 31\r\nq\r\n",
         0,
         {{29, 0xFF}, {30, 0x00}, {31, 0x31}}},
        {"a block running into the vectors",
         "@FFD0\r\n" + line32 + "\r\nq\r\n",
         0,
         {{0, 0x10}, {15, 0x1F}, {16, 0xFF}}},
        {"other addresses leave it alone", "@1100\r\n01 02\r\nq\r\n", 0, {{0, 0xFF}, {31, 0xFF}}},
        // Nothing lies past 0xFFFF: a second line after the 32 vector bytes makes the file bad.
        {"data past the vectors", "@FFE0\r\n" + line32 + "\r\n01 02\r\nq\r\n", 1, {}},
    };
    // The process id goes into the file name, so concurrent runs do not share the file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrune_vectors_" + std::to_string(::getpid()) + ".txt");
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // ScanFile reads it; trunc drops the previous case's text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        Wire w;
        ASSERT_EQ(w.loader.ScanFile(path.string()), c.result) << c.name;
        for (const auto& [index, value] : c.expect)
            EXPECT_EQ(w.loader.Password()[index], value) << c.name << " byte " << index;
        // Scanning a file only reads it; nothing goes out on the line.
        EXPECT_TRUE(w.line.WrittenBytes().empty());
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrune
