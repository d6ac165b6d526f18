/*
 * Maps control and dialog numbers to help topic numbers, and builds the topic list and help book
 * for the shell's help window. A single static map serves all lookups: the lookup answers one id,
 * and the two list functions walk the whole map. The book is built from that topic list, and
 * resources are registered first so its pages can be found.
 */
#include "app/HelpTopics.h"

#include <algorithm>
#include <map>

#include "app/ControlIds.h"
#include "app/Resources.h"

namespace kestrune {

namespace {

// Control or dialog number → topic.
const std::map<int, int>& TopicTable() {
    using namespace ctl;
    // Built once on first use. Several ids may share a topic (51 is used twice), but each id
    // appears once.
    static const std::map<int, int> table = {
        {kNetworkId, 53},
        {kEncryptionKey, 79},
        {kMode, 52},
        {kRfChannel, 54},
        {kPcPortDialog, 49},
        {kSystemConfigDialog, 46},
        {kTestDialog, 51},
        {kPicLoaderDialog, 51},
        {kBaudRate, 57},
        {kRfMode, 67},
        {kDuplexMode, 68},
        {kDestAddress, 74},
        {kReceiveUnicastOnly, 75},
        {kMaxPower, 58},
        {kAutoConfig, 43},
        {kRangeRefresh, 71},
        {kInterfaceTimeout, 72},
        {kDeliveryMode, 66},
        {kTxRetries, 69},
        {kBroadcastAttempts, 70},
        {kSubHopAdjust, 80},
        {kRfPacketSize, 81},
        {kCtsOn, 82},
        {kCtsOnHysteresis, 83},
        {kSyncChannel, 84},
        {kRtsEnabled, 76},
        {kModemMode, 60},
        {kParityMode, 61},
        {kRs485DeMode, 62},
        {kStopBitDelay, 63},
        {kEnableEncryption, 78},
        {kFrequencyOffset, 59},
        {kSyncToChannel, 56},
        {kAutoDestination, 73},
        {kClientAutoRfChannel, 55},
        {kClientAutoRfChannelLabel, 55},
        {kOneBeaconMode, 77},
        {kOneBeaconModeLabel, 77},
        {kProtocolStatus, 64},
        {kReceiveApi, 65},
        {kEnhancedApiEnable, 1},
        {kEnhancedReceiveApi, 2},
        {kEnhancedReceiveApiLabel, 2},
        {kTransmitApiPacket, 3},
        {kTransmitApiPacketLabel, 3},
        {kApiSendDataComplete, 4},
        {kApiSendDataCompleteLabel, 4},
        {kFlashLoaderDialog, 50},
        {kNetworkViewDialog, 48},
        {kRadioConfigDialog, 47},
    };
    // Callers get a reference to the static map, so the table is never copied or rebuilt.
    return table;
}

}  // namespace

std::optional<int> HelpTopicForId(int controlId) {
    const auto& table = TopicTable();
    // Only exact ids match; an id missing from the table gets nullopt, not the default topic.
    auto it = table.find(controlId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::vector<int> IdsWithHelpTopics() {
    std::vector<int> ids;
    // A std::map iterates in key order, so the ids come back in ascending order.
    for (const auto& [id, topic] : TopicTable())
        ids.push_back(id);
    return ids;
}

std::vector<int> AllHelpTopics() {
    // The contents and default topics come first and are not in the sorted part. Listing them
    // first also keeps them from being added twice.
    std::vector<int> topics = {kHelpContentsTopic, kDefaultHelpTopic};
    for (const auto& [id, topic] : TopicTable())
        if (std::find(topics.begin(), topics.end(), topic) == topics.end())
            topics.push_back(topic);
    // Sorts only from index 2, so the result looks like [0, 44, 1, 2, 3, 4, 43, 46, …].
    std::sort(topics.begin() + 2, topics.end());
    return topics;
}

HelpBook UtilityHelpBook() {
    // Registers the built-in files before the book names any of them.
    InitResources();
    return HelpBook{QStringLiteral("Kestrune Wireless Utility Help"),
                    QStringLiteral(":/help/topic%1.html"), AllHelpTopics(), kHelpContentsTopic};
}

}  // namespace kestrune
