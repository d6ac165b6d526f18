// The pattern test's rules without a line: the patterns, the error counting and the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "linktest/LinkTestSettings.h"
#include "linktest/Pattern.h"
#include "linktest/TestPageModel.h"

namespace kestrune {
namespace {

// Pulls bytes until the generator has flagged the last byte of the requested number of patterns,
// so the length is the pattern count times the size actually used.
std::vector<uint8_t> Stream(int patternBytes, int patterns) {
    PatternGenerator generator(patternBytes);
    std::vector<uint8_t> bytes;
    int ended = 0;
    while (ended < patterns) {
        bool end = false;
        bytes.push_back(generator.Next(end));
        ended += end ? 1 : 0;
    }
    return bytes;
}

struct Checked {
    uint64_t received;
    uint64_t errors;
    std::vector<uint64_t> positions;
};

// Feeds the bytes one at a time and returns the checker's counters after the last one.
Checked Check(int patternBytes, const std::vector<uint8_t>& bytes) {
    PatternChecker checker(patternBytes);
    for (uint8_t b : bytes)
        checker.Feed(b);
    return {checker.Received(), checker.Errors(), checker.ErrorPositions()};
}

TEST(Pattern, FourBytePatternsCountUpAndRepeatTheirLastByte) {
    // Pattern k starts at k, counts up and repeats its final byte: 0 1 2 2, then 1 2 3 3, then 2 3
    // 4 4.
    const std::vector<uint8_t> expected = {0, 1, 2, 2, 1, 2, 3, 3, 2, 3, 4, 4};
    EXPECT_EQ(Stream(4, 3), expected);
    // Values wrap at 256: a pattern starting at 255 goes on 0 1 1.
    EXPECT_EQ(MakePattern(255, 4), (std::vector<uint8_t>{255, 0, 1, 1}));
    // 1000 is used as 256 and 2 as 4.
    EXPECT_EQ(Stream(1000, 1).size(), 256u);
    EXPECT_EQ(Stream(2, 1).size(), 4u);
}

TEST(Pattern, EveryIntactStreamIsReceivedWholeAcrossTheWrap) {
    // Past 256 patterns the starting value wraps, and sizes 255 and 256 are the largest a pattern
    // keeps.
    for (int n : {4, 5, 17, 255, 256}) {
        const Checked c = Check(n, Stream(n, 600));
        EXPECT_EQ(c.received, 600u) << n;
        EXPECT_EQ(c.errors, 0u) << n;
    }
}

TEST(Pattern, LostCorruptedAndExtraBytesCountAsTheRulesSay) {
    struct Case {
        const char* what;
        int patternBytes;
        std::vector<size_t> lose;  // stream positions dropped (from 0)
        uint64_t received;         // of 5 patterns sent
        uint64_t errors;
        std::vector<uint64_t> positions;  // in the received stream
    };
    const Case cases[] = {
        // 00 01 02 02 | 01 02 03 03 | ...: losing 02 of the second pattern (position 5).
        {"lost byte mid-pattern", 4, {5}, 4, 2, {5, 6}},
        {"lost byte mid long pattern", 8, {11}, 4, 2, {11, 14}},
        // The repeated 02 at position 3 is lost: patterns one and two run together.
        {"lost final byte", 4, {3}, 3, 2, {3, 6}},
        {"lost first byte", 4, {4}, 4, 1, {6}},
        {"nothing lost", 4, {}, 5, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t> stream = Stream(c.patternBytes, 5);
        for (size_t i = 0; i < stream.size(); ++i) {
            // Keeps every stream byte whose index is not listed in lose, so the positions that
            // follow count bytes as received.
            if (std::find(c.lose.begin(), c.lose.end(), i) == c.lose.end())
                bytes.push_back(stream[i]);
        }
        const Checked checked = Check(c.patternBytes, bytes);
        EXPECT_EQ(checked.received, c.received) << c.what;
        EXPECT_EQ(checked.errors, c.errors) << c.what;
        EXPECT_EQ(checked.positions, c.positions) << c.what;
    }
}

TEST(Pattern, ACorruptedByteSpoilsItsPatternOnly) {
    std::vector<uint8_t> bytes = Stream(4, 4);
    // 0x02 ^ 0x40 gives 0x42 at index 5.
    bytes[5] ^= 0x40;  // 02 of the second pattern
    const Checked c = Check(4, bytes);
    // Three of the four patterns still pass.
    EXPECT_EQ(c.received, 3u);
    EXPECT_EQ(c.errors, 2u);  // the odd byte and the jump back after it
}

TEST(LinkTestEdits, EmptyOrOddEditsGiveUsableNumbers) {
    struct Case {
        const char* delay;
        const char* bytes;
        const char* count;
        int delayMs;
        int patternBytes;
        long patternCount;
        const char* shown[3];
    };
    const Case cases[] = {
        {"", "", "", 0, 4, 0, {"0", "4", "0"}},
        {"-5", "1000", "-3", 0, 256, 1, {"0", "256", "1"}},
        {"25", "2", "100", 25, 4, 100, {"25", "4", "100"}},
        {" 7x", "abc", "12", 7, 4, 12, {"7", "4", "12"}},
    };
    // Empty edits give delay 0, 4 bytes and count 0. A negative delay becomes 0 and a negative
    // count 1. 1000 bytes becomes 256 and 2 becomes 4. A leading number is read past surrounding
    // junk, and text with no number gives the default. The shown texts echo the numbers used.
    for (const Case& c : cases) {
        const LinkTestNumbers n = ReadLinkTestEdits(c.delay, c.bytes, c.count);
        EXPECT_EQ(n.delayMs, c.delayMs) << c.delay;
        EXPECT_EQ(n.patternBytes, c.patternBytes) << c.bytes;
        EXPECT_EQ(n.patternCount, c.patternCount) << c.count;
        EXPECT_EQ(n.delayText, c.shown[0]);
        EXPECT_EQ(n.bytesText, c.shown[1]);
        EXPECT_EQ(n.countText, c.shown[2]);
    }
}

TEST(LinkTestEdits, ListIndicesGiveLineSettings) {
    // Indices pick from the lists: baud 0, 3 and 7 give 1200, 9600 and 115200; data bits 0 and 1
    // give 7 and 8; parity 0, 1 and 2 give none, even and odd; stop bits 0 and 1 give one and two.
    const LineSettings defaults = LineSettingsFromLists(3, 1, 0, 0);
    EXPECT_EQ(defaults, (LineSettings{9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(LineSettingsFromLists(7, 0, 1, 1),
              (LineSettings{115200, 7, Parity::Even, StopBits::Two}));
    EXPECT_EQ(LineSettingsFromLists(0, 1, 2, 0).parity, Parity::Odd);
    EXPECT_EQ(LineSettingsFromLists(0, 1, 2, 0).baudRate, 1200u);
}

TEST(LinkTestEdits, ListsWithoutASelectionGetTheirFallbacks) {
    // With 4 ports, a missing (-1) or out-of-range index falls back to port 0 and list entries 3,
    // 1, 1 and 0; indices in range, as in the last call, are kept as given.
    EXPECT_EQ(ValidPortGroupSelection({-1, -1, -1, -1, -1}, 4),
              (PortGroupSelection{0, 3, 1, 1, 0}));
    EXPECT_EQ(ValidPortGroupSelection({5, 8, 2, 3, 2}, 4), (PortGroupSelection{0, 3, 1, 1, 0}));
    EXPECT_EQ(ValidPortGroupSelection({3, 7, 0, 2, 1}, 4), (PortGroupSelection{3, 7, 0, 2, 1}));
}

}  // namespace
}  // namespace kestrune
