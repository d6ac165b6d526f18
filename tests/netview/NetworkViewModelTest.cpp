// What the network view shows when a search ends, and its edits' limits.
#include <gtest/gtest.h>

#include "netview/NetworkViewModel.h"

namespace kestrune {
namespace {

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
