/*
 * Describes where each setting of the radio form sits in the radio image and how its bytes are
 * encoded, so the form, scripts and rules can read and write it. Small builder functions start
 * every entry from Base's defaults and set only what their kind needs. MakeTable lists the entries
 * in page order. RadioFields builds that list once and hands out a span over it. FindField and
 * FindFieldByKey search that span and return pointers into it, which stay valid for the rest of
 * the run.
 */
#include "radio/RadioFields.h"

#include <string_view>

namespace kestrune::radio {

namespace {

// Group names shared by the entries of each section; FieldDef keeps only the pointer, so these
// must be string literals that outlive the table.
constexpr const char* kNetwork = "Network Identification";
constexpr const char* kXcvr = "Xcvr Settings";
constexpr const char* kOther = "Other";
constexpr const char* kOperation = "Operation";
constexpr const char* kPerformance = "RF Performance Parms";

// Value-initialises the FieldDef, so mask, min, max, sinceVersion, bitOneIndex and count start at
// 0 and items and codes start empty; every builder below relies on those zeros for what it leaves
// unset.
FieldDef Base(int fieldId, const char* name, const char* key, const char* group, FieldKind kind,
              size_t offset, Encoding encoding) {
    FieldDef f{};
    f.id = fieldId;
    f.name = name;
    f.key = key;
    f.group = group;
    f.kind = kind;
    f.offset = offset;
    f.encoding = encoding;
    f.unit = "";
    f.codeKey = nullptr;
    f.scale = 1.0;
    return f;
}

// A Value-encoded number edit limited to [min, max]; mask stays 0 because the whole byte is the
// value.
FieldDef ByteField(int fieldId, const char* name, const char* key, const char* group, size_t offset,
                   int min, int max, const char* unit = "") {
    FieldDef f = Base(fieldId, name, key, group, FieldKind::Byte, offset, Encoding::Value);
    f.min = min;
    f.max = max;
    f.unit = unit;
    return f;
}

// onWhenClear picks BitClear, so the box shows checked while the masked bit is 0; since 0 means
// the field applies to every version.
FieldDef BitCheck(int fieldId, const char* name, const char* key, const char* group, size_t offset,
                  uint8_t mask, int since = 0, bool onWhenClear = false) {
    FieldDef f = Base(fieldId, name, key, group, FieldKind::Check, offset,
                      onWhenClear ? Encoding::BitClear : Encoding::BitSet);
    f.mask = mask;
    f.max = 1;
    f.sinceVersion = since;
    return f;
}

// Uses the whole byte with mask 0: checked only when the byte is 0xE3.
FieldDef E3Check(int fieldId, const char* name, const char* key, const char* group, size_t offset,
                 int since = 0) {
    FieldDef f = Base(fieldId, name, key, group, FieldKind::Check, offset, Encoding::E3OrFF);
    f.max = 1;
    f.sinceVersion = since;
    return f;
}

// bitOneIndex names the item shown for a set bit. Delivery Mode (1) shows "Broadcast" when bit
// 0x02 of byte 0x45 is set; RF Mode (0) shows "Acknowledge" when bit 0x04 is set.
FieldDef BitCombo(int fieldId, const char* name, const char* key, const char* group, size_t offset,
                  uint8_t mask, std::vector<const char*> items, int bitOneIndex) {
    FieldDef f = Base(fieldId, name, key, group, FieldKind::Combo, offset, Encoding::BitChoice);
    f.mask = mask;
    f.items = std::move(items);
    f.bitOneIndex = bitOneIndex;
    return f;
}

// items and codes are paired by index and must have the same length. For Mode, byte 0x02 gives
// index 0, "Client", and 0x01 gives index 1, "Host".
FieldDef ListCombo(int fieldId, const char* name, const char* key, const char* group, size_t offset,
                   std::vector<const char*> items, std::vector<uint8_t> codes) {
    FieldDef f = Base(fieldId, name, key, group, FieldKind::Combo, offset, Encoding::ByteList);
    f.items = std::move(items);
    f.codes = std::move(codes);
    return f;
}

// A field whose raw byte a script may need beside its value, under codeKey.
FieldDef WithCode(FieldDef f, const char* codeKey) {
    f.codeKey = codeKey;
    return f;
}

// A byte field shown in a unit: the value is the byte times scale.
FieldDef Scaled(FieldDef f, const char* codeKey, double scale) {
    f.codeKey = codeKey;
    // For Range Refresh (scale 20) a byte of 5 gives 100 ms; for Interface Timeout (scale 0.5) a
    // byte of 7 gives 3.5 ms.
    f.scale = scale;
    return f;
}

// count is how many bytes from offset the text covers; the caller picks the kind, either
// display-only Identifier or editable HexText.
FieldDef Text(int fieldId, const char* name, const char* key, const char* group, FieldKind kind,
              size_t offset, Encoding encoding, size_t count) {
    FieldDef f = Base(fieldId, name, key, group, kind, offset, encoding);
    f.count = count;
    return f;
}

// Several entries share one byte: 0x45 holds masks 0x20, 0x02, 0x04, 0x80 and 0x40, 0x56 holds six
// bits, and 0xC6 holds four. Masks within a byte must not overlap, and a Value or E3OrFF entry
// must not reuse a shared byte.
std::vector<FieldDef> MakeTable() {
    using namespace id;
    return {
        WithCode(ListCombo(kMode, "Mode", "mode", kNetwork, 0x41, {"Client", "Host"}, {0x02, 0x01}),
                 "modeCode"),
        ByteField(kNetworkId, "Network ID", "networkId", kNetwork, 0x76, 0, 255),
        ByteField(kRfChannel, "RF Channel", "rfChannel", kNetwork, 0x40, 0, 55),
        BitCheck(kClientAutoRf, "Client Auto RF Channel", "clientAutoRfChannel", kNetwork, 0x56,
                 0x08, kVersionBeacon),
        BitCheck(kSyncToChannel, "Sync To Channel", "syncToChannel", kNetwork, 0x45, 0x20),
        ByteField(kSyncChannel, "Sync Channel", "syncChannel", kNetwork, 0x5A, 0, 54),
        Text(kMac, "MAC Address", "macAddress", kNetwork, FieldKind::Identifier, 0x80,
             Encoding::MacText, 6),
        Text(kFirmware, "Firmware Version", "firmwareVersion", kNetwork, FieldKind::Identifier,
             0x1D, Encoding::CharsText, 7),
        Text(kYear, "Year", "year", kNetwork, FieldKind::Identifier, 0x18, Encoding::YearText, 4),
        WithCode(ListCombo(kBaud, "Baud Rate", "baud", kXcvr, 0x42,
                           {"1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400",
                            "57600", "115200"},
                           {0x40, 0xA0, 0xD0, 0xE8, 0xF0, 0xF4, 0xF8, 0xFA, 0xFC, 0xFE}),
                 "baudCode"),
        ByteField(kMaxPower, "Max Power", "maxPower", kXcvr, 0x63, 0, 96),
        ByteField(kFreqOffset, "Freq. Offset", "freqOffset", kOther, 0x46, 0, 255),
        E3Check(kModemMode, "Modem Mode", "modemMode", kOther, 0x6E),
        E3Check(kParityMode, "Parity Mode", "parityMode", kOther, 0x6F),
        E3Check(kRs485De, "RS-485 DE Mode", "rs485DeMode", kOther, 0x7F),
        ByteField(kStopBitDelay, "Stop Bit Delay", "stopBitDelay", kOther, 0x3F, 0, 255),
        E3Check(kProtocolStatus, "Protocol Status/Acknowledge", "protocolStatus", kOther, 0xC0,
                kVersionApi),
        E3Check(kReceiveApi, "Receive API", "receiveApi", kOther, 0xC1, kVersionApi),
        BitCheck(kEnhancedApi, "Enhanced API Enable", "enhancedApiEnable", kOther, 0xC6, 0x80,
                 kVersionEnhancedApi, true),
        BitCheck(kEnhancedReceive, "Enhanced Receive API", "enhancedReceiveApi", kOther, 0xC6, 0x01,
                 kVersionEnhancedApi),
        BitCheck(kTransmitApi, "Transmit API Packet", "transmitApiPacket", kOther, 0xC6, 0x02,
                 kVersionEnhancedApi),
        BitCheck(kSendDataComplete, "API Send Data Complete", "apiSendDataComplete", kOther, 0xC6,
                 0x04, kVersionEnhancedApi),
        BitCombo(kDeliveryMode, "Delivery Mode", "deliveryMode", kOperation, 0x45, 0x02,
                 {"Addressed", "Broadcast"}, 1),
        BitCombo(kRfMode, "RF Mode", "rfMode", kOperation, 0x45, 0x04, {"Acknowledge", "Stream"},
                 0),
        BitCombo(kDuplex, "Duplex Mode", "duplexMode", kOperation, 0x56, 0x02,
                 {"Full Duplex", "Half Duplex"}, 0),
        ByteField(kTxRetries, "Tx Retries", "txRetries", kOperation, 0x4C, 1, 255),
        ByteField(kBdcastAttempts, "Bdcast Attempts", "bdcastAttempts", kOperation, 0x4D, 1, 255),
        Scaled(ByteField(kRangeRefresh, "Range Refresh", "rangeRefreshMs", kOperation, 0x3D, 1, 255,
                         "x 20 ms"),
               "rangeRefreshCode", 20.0),
        Scaled(ByteField(kInterfaceTimeout, "Interface Timeout", "interfaceTimeoutMs", kOperation,
                         0x58, 2, 255, "x 0.5 ms"),
               "interfaceTimeoutCode", 0.5),
        BitCheck(kAutoDestination, "Auto Destination", "autoDestination", kOperation, 0x56, 0x10),
        Text(kDestAddress, "Dest Address", "destAddress", kOperation, FieldKind::HexText, 0x70,
             Encoding::HexBytes, 6),
        BitCheck(kUnicastOnly, "Receive Unicast Only", "receiveUnicastOnly", kOperation, 0x56,
                 0x20),
        BitCheck(kRtsEnabled, "RTS Enabled", "rtsEnabled", kOperation, 0x56, 0x04),
        BitCheck(kOneBeacon, "One Beacon Mode", "oneBeaconMode", kOperation, 0x45, 0x80,
                 kVersionBeacon),
        BitCheck(kEncryption, "Enable Encryption", "enableEncryption", kOperation, 0x45, 0x40),
        Text(kKey, "Encryption Key", "encryptionKey", kOperation, FieldKind::HexText, 0xD0,
             Encoding::HexBytes, 7),
        BitCheck(kAutoConfig, "Auto Config", "autoConfig", kPerformance, 0x56, 0x01),
        ByteField(kSubHopAdjust, "Sub Hop Adjust", "subHopAdjust", kPerformance, 0x36, 0, 255),
        ByteField(kRfPacketSize, "RF Packet Size", "rfPacketSize", kPerformance, 0x5B, 1, 255),
        ByteField(kCtsOn, "CTS On", "ctsOn", kPerformance, 0x5C, 1, 255),
        ByteField(kCtsOnHyst, "CTS On Hyst", "ctsOnHyst", kPerformance, 0x5D, 0, 254),
    };
}

}  // namespace

// The function-local static is built on the first call, which C++ makes thread-safe, and lives to
// program end, so the span and every FieldDef pointer taken from it stay valid.
std::span<const FieldDef> RadioFields() {
    static const std::vector<FieldDef> table = MakeTable();
    return table;
}

// Linear search returning the first match; label ids such as kRfChannelLabel have no entry and
// give nullptr.
const FieldDef* FindField(int fieldId) {
    for (const FieldDef& f : RadioFields()) {
        if (f.id == fieldId)
            return &f;
    }
    return nullptr;
}

// A codeKey match returns the same entry as its key, so "baudCode" finds the Baud field; the
// caller must compare with f.codeKey to learn whether the raw byte was asked for.
const FieldDef* FindFieldByKey(const std::string& key) {
    for (const FieldDef& f : RadioFields()) {
        if (key == f.key || (f.codeKey && key == f.codeKey))
            return &f;
    }
    return nullptr;
}

// index is a position in the Baud items; these entries stay in the list, so a chosen index must be
// checked here before it is stored.
bool IsRefusedBaudItem(int index) {
    return index == 4 || index == 6;  // "14400", "28800"
}

std::string RadioVersionText(const RadioBytes& image) {
    // Copies exactly three bytes from radio_offset::kVersion, with no terminator expected. The
    // image must reach at least kVersion + 3, and embedded zero bytes stay in the result.
    return std::string(reinterpret_cast<const char*>(&image[radio_offset::kVersion]), 3);
}

}  // namespace kestrune::radio
