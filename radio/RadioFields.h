#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/RadioImage.h"

namespace kestrune::radio {

// Control ids of the radio form, shared by the view, the help routing and the tests.
namespace id {
inline constexpr int kMode = 117;
inline constexpr int kNetworkId = 113;
inline constexpr int kRfChannel = 119;
inline constexpr int kClientAutoRf = 1220;
inline constexpr int kSyncToChannel = 1045;
inline constexpr int kSyncChannel = 1032;
inline constexpr int kMac = 1052;
inline constexpr int kFirmware = 1053;
inline constexpr int kYear = 1082;
inline constexpr int kBaud = 1010;
inline constexpr int kMaxPower = 1021;
inline constexpr int kFreqOffset = 1041;
inline constexpr int kModemMode = 1035;
inline constexpr int kParityMode = 1036;
inline constexpr int kRs485De = 1037;
inline constexpr int kStopBitDelay = 1038;
inline constexpr int kProtocolStatus = 1255;
inline constexpr int kReceiveApi = 1256;
inline constexpr int kEnhancedApi = 1258;
inline constexpr int kEnhancedReceive = 1259;
inline constexpr int kTransmitApi = 1260;
inline constexpr int kSendDataComplete = 1261;
inline constexpr int kDeliveryMode = 1025;
inline constexpr int kRfMode = 1012;
inline constexpr int kDuplex = 1013;
inline constexpr int kTxRetries = 1026;
inline constexpr int kBdcastAttempts = 1027;
inline constexpr int kRangeRefresh = 1023;
inline constexpr int kInterfaceTimeout = 1024;
inline constexpr int kAutoDestination = 1046;
inline constexpr int kDestAddress = 1014;
inline constexpr int kUnicastOnly = 1018;
inline constexpr int kRtsEnabled = 1034;
inline constexpr int kOneBeacon = 1221;
inline constexpr int kEncryption = 1040;
inline constexpr int kKey = 116;
inline constexpr int kAutoConfig = 1022;
inline constexpr int kSubHopAdjust = 1028;
inline constexpr int kRfPacketSize = 1029;
inline constexpr int kCtsOn = 1030;
inline constexpr int kCtsOnHyst = 1031;
// Labels that the rules grey.
inline constexpr int kRfChannelLabel = 1222;
inline constexpr int kClientAutoRfLabel = 1223;
inline constexpr int kOneBeaconLabel = 1225;
inline constexpr int kTxRetriesLabel = 1062;
inline constexpr int kBdcastAttemptsLabel = 1063;
inline constexpr int kSyncChannelLabel = 1064;
inline constexpr int kDestAddressLabel = 1065;
inline constexpr int kSubHopAdjustLabel = 1066;
inline constexpr int kRfPacketSizeLabel = 1067;
inline constexpr int kCtsOnLabel = 1068;
inline constexpr int kCtsOnHystLabel = 1069;
inline constexpr int kEnhancedReceiveLabel = 1262;
inline constexpr int kTransmitApiLabel = 1263;
inline constexpr int kSendDataCompleteLabel = 1264;
}  // namespace id

enum class FieldKind : uint8_t {
    Byte,        // a number edit with a range
    Check,       // a check box, 0 or 1
    Combo,       // a list, index or -1 for no selection
    HexText,     // groups of two hex digits separated by blanks
    Identifier,  // display-only text
};

// How a field's value sits in the image.
enum class Encoding : uint8_t {
    Value,      // the byte itself
    BitSet,     // on when the masked bit is 1
    BitClear,   // on when the masked bit is 0
    E3OrFF,     // on when the byte is 0xE3; stores 0xE3 / 0xFF
    ByteList,   // combo: index of the byte in codes; none stores 0xFF
    BitChoice,  // combo: index bitOneIndex when the bit is 1, the other index when it is 0
    HexBytes,   // count bytes from offset
    MacText,    // "MAC Address: " and six hex bytes
    CharsText,  // prefix and count bytes as characters
    YearText,   // "Year: " and four characters
};

struct FieldDef {
    int id;
    const char* name;
    // The name a script reads and sets it by (lowerCamelCase, with the unit where the value is
    // in one: "networkId", "rangeRefreshMs").
    const char* key;
    const char* group;
    FieldKind kind;
    size_t offset;
    uint8_t mask;  // bit fields; 0 for whole bytes
    Encoding encoding;
    int min;  // byte edits: allowed range
    int max;
    // Radio firmware version (tenths) from which the field applies; 0 for every version.
    int sinceVersion;
    // Combo items in index order; the ByteList codes in the same order.
    std::vector<const char*> items;
    std::vector<uint8_t> codes;
    int bitOneIndex;  // BitChoice: the item of a set bit
    size_t count;     // HexBytes / CharsText: how many bytes
    const char* unit;
    // The name of the raw byte where a script may need it beside the value ("baudCode",
    // "rangeRefreshCode"); null for none.
    const char* codeKey;
    // The value in its unit is the byte times scale (20 for "x 20 ms"); 1 for plain values.
    double scale;
};

// Every field of the radio form in the order of the page.
std::span<const FieldDef> RadioFields();
const FieldDef* FindField(int id);
// By key, or by codeKey for the fields that have one.
const FieldDef* FindFieldByKey(const std::string& key);

// Baud list items that are shown but refused.
bool IsRefusedBaudItem(int index);

// Radio versions, in tenths, from which fields apply.
inline constexpr int kVersionBeacon = 20;
inline constexpr int kVersionApi = 63;
inline constexpr int kVersionEnhancedApi = 67;

// "6.7", the three version characters of the image.
std::string RadioVersionText(const RadioBytes& image);

}  // namespace kestrune::radio
