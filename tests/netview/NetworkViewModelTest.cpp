// What the network view shows when a search ends, and its edits' limits.
#include <gtest/gtest.h>

#include "netview/NetworkViewModel.h"

namespace kestrune {
namespace {

// Each outcome is {enterResult, endCode, exitResult}. Messages follow that order, so a status
// failure with a failed exit gives two lines, while a channel-change failure gives none at all.
TEST(NetworkViewModel, SearchEndMessagesFollowEnterEndAndExit) {
    struct Case {
        HostSearchOutcome outcome;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {{0, kSearchFinished, 0}, {}},
        {{2, kSearchFinished, 0}, {"Error entering AT command mode"}},
        {{0, kSearchClientModeFailed, 0}, {"Error setting client mode"}},
        {{0, kSearchChannelChangeFailed, 0}, {}},
        {{0, kSearchStatusFailed, 2},
         {"Error reading ISM status", "Error exiting AT command mode"}},
        {{0, kSearchRssiFailed, 0}, {"Error reading radio rssi"}},
        {{0, kSearchFinished, 2}, {"Error exiting AT command mode"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchEndMessages(c.outcome), c.messages) << c.outcome.endCode;
}

TEST(NetworkViewModel, TheEndLineSaysHowTheSearchEndedAndWhatItFound) {
    struct Case {
        SearchSummary summary;
        const char* line;
    };
    // Each summary holds the outcome, a stopped flag, the first and last channel, the last channel
    // tested (-1 for none) and the host count. A failed enter wins over everything else. A first
    // channel above the last gives the no-channel line. One host is singular. A stop at channel -1
    // reports that nothing was searched.
    const Case cases[] = {
        {{{0, kSearchFinished, 0}, false, 0, 24, 24, 5},
         "Search complete, channels 0 to 24: 5 hosts found"},
        {{{0, kSearchFinished, 0}, false, 7, 7, 7, 1},
         "Search complete, channels 7 to 7: 1 host found"},
        {{{0, kSearchFinished, 0}, true, 0, 55, 12, 2},
         "Search stopped at channel 12: 2 hosts found"},
        {{{0, kSearchFinished, 0}, true, 0, 55, -1, 0}, "Search stopped before the first channel"},
        {{{0, kSearchStatusFailed, 0}, false, 10, 20, 13, 0},
         "Search ended by an error at channel 13: 0 hosts found"},
        {{{2, kSearchFinished, 0}, false, 0, 55, -1, 0},
         "Search not started: the radio did not enter its command mode"},
        {{{0, kSearchFinished, 0}, false, 10, 5, 9, 0},
         "No channel searched: the first channel is above the last"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchEndLine(c.summary), c.line);
}

// The host line adds two spaces and the raw reading in parentheses. A level is lit over total,
// rounded to nearest, so 2 of 3 gives 67%. A level not yet read shows kNotReadText whatever its
// counts.
TEST(NetworkViewModel, HostsShowTheirReadingAndLevelsNothingBeforeARead) {
    EXPECT_EQ(FormatHostWithStrength(7, 100), "Channel= 7:   last valid signal strength=xx  (100)");
    EXPECT_EQ(FormatHostWithStrength(18, 250), "Channel=18:   last valid signal strength=  (250)");
    EXPECT_EQ(SegmentLevelText(3, 4, true), "75%");
    EXPECT_EQ(SegmentLevelText(2, 3, true), "67%");
    EXPECT_EQ(SegmentLevelText(0, 3, true), "0%");
    EXPECT_EQ(SegmentLevelText(4, 4, false), kNotReadText);
}

// Entries are looked up by control id. 1006 both starts at and resets to 55, and 1158 starts at 10
// with no reset value. An id with no entry gives nullptr, which callers must check before use.
TEST(NetworkViewModel, InvalidChannelAndNetworkEditsResetTheDelayOnlyColours) {
    EXPECT_EQ(FindNetworkViewEdit(1005)->resetTo, 0);
    EXPECT_EQ(FindNetworkViewEdit(1006)->resetTo, 55);
    EXPECT_EQ(FindNetworkViewEdit(1006)->start, 55);
    EXPECT_EQ(FindNetworkViewEdit(1007)->maximum, 255);
    EXPECT_EQ(FindNetworkViewEdit(1008)->resetTo, 255);
    EXPECT_FALSE(FindNetworkViewEdit(1158)->resetTo.has_value());
    EXPECT_EQ(FindNetworkViewEdit(1158)->start, 10);
    EXPECT_EQ(FindNetworkViewEdit(1135), nullptr);
}

}  // namespace
}  // namespace kestrune
