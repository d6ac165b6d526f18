/*
 * Maps the radio image to form values and back, field by field, according to each FieldDef's
 * encoding. EvaluatePage turns values and a PageContext (radio version, family, Modbus character
 * bits, user level) into enabled states, colours and problem lines. RadioConfigForm holds the
 * values and refers to a DeviceRecord. Its handlers undo a conflicting choice, return a message
 * and refresh the page state. Edits reach the device's cached image only through StoreEdits; the
 * hex helpers work on text alone.
 */
#include "radio/RadioConfigForm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kestrune::radio {

namespace {

// A byte equal to this reads as on for E3OrFF fields and anything else as off; off is written back
// as 0xFF.
constexpr uint8_t kE3 = 0xE3;
constexpr int kHost = 1;
constexpr int kBroadcast = 1;
constexpr int kStream = 1;
constexpr int kFullDuplex = 0;
constexpr int kHalfDuplex = 1;
constexpr int kAcknowledge = 0;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string MacText(const RadioBytes& image, size_t offset) {
    std::string text = "MAC Address: ";
    char hex[4];
    for (size_t i = 0; i < 6; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", image[offset + i]);
        text += hex;
    }
    return text;
}

std::string Characters(const RadioBytes& image, size_t offset, size_t count) {
    return std::string(reinterpret_cast<const char*>(&image[offset]), count);
}

void PutBit(uint8_t& byte, uint8_t mask, bool set) {
    byte = static_cast<uint8_t>(set ? (byte | mask) : (byte & ~mask));
}

}  // namespace

// A field needs the Admin level unless it is an identifier or one of the six listed fields; an id
// FindField does not know is not admin-only.
bool AdminOnlyField(int fieldId) {
    const FieldDef* f = FindField(fieldId);
    if (!f || f->kind == FieldKind::Identifier)
        return false;
    for (int free : {id::kNetworkId, id::kRfChannel, id::kSyncToChannel, id::kSyncChannel,
                     id::kBaud, id::kClientAutoRf}) {
        if (fieldId == free)
            return false;
    }
    return true;
}

namespace {

// The controls that only the "Admin" user level may change.
constexpr int kUserLevelControls[] = {
    id::kMode,
    id::kMaxPower,
    id::kFreqOffset,
    id::kModemMode,
    id::kParityMode,
    id::kRs485De,
    id::kStopBitDelay,
    id::kDeliveryMode,
    id::kRfMode,
    id::kDuplex,
    id::kTxRetries,
    id::kBdcastAttempts,
    id::kRangeRefresh,
    id::kInterfaceTimeout,
    id::kAutoDestination,
    id::kDestAddress,
    id::kUnicastOnly,
    id::kRtsEnabled,
    id::kOneBeacon,
    id::kOneBeaconLabel,
    id::kEncryption,
    id::kKey,
    id::kAutoConfig,
    id::kSubHopAdjust,
    id::kRfPacketSize,
    id::kCtsOn,
    id::kCtsOnHyst,
    kViewEepromButton,
};

// A Byte field is invalid when it holds kNotANumber or lies outside min to max, both ends allowed.
bool ByteInvalid(const FieldDef& f, const FormValues& values) {
    const int v = values.Get(f.id);
    return v == kNotANumber || v < f.min || v > f.max;
}

}  // namespace

// A field with no entry reads as 0, so an unset check is off and an unset combo is item 0.
int FormValues::Get(int fieldId) const {
    auto it = numbers.find(fieldId);
    return it == numbers.end() ? 0 : it->second;
}

std::string FormValues::Text(int fieldId) const {
    auto it = texts.find(fieldId);
    return it == texts.end() ? std::string() : it->second;
}

FormValues ValuesFromImage(const RadioBytes& image) {
    FormValues values;
    for (const FieldDef& f : RadioFields()) {
        const uint8_t byte = image[f.offset];
        switch (f.encoding) {
            case Encoding::Value:
                values.Set(f.id, byte);
                break;
            case Encoding::BitSet:
                values.Set(f.id, (byte & f.mask) ? 1 : 0);
                break;
            case Encoding::BitClear:
                values.Set(f.id, (byte & f.mask) ? 0 : 1);
                break;
            case Encoding::E3OrFF:
                values.Set(f.id, byte == kE3 ? 1 : 0);
                break;
            case Encoding::ByteList: {
                auto it = std::find(f.codes.begin(), f.codes.end(), byte);
                values.Set(f.id, it == f.codes.end() ? -1 : static_cast<int>(it - f.codes.begin()));
                break;
            }
            case Encoding::BitChoice:
                // With bitOneIndex 1 a set bit gives item 1 and a clear bit item 0; with
                // bitOneIndex 0 it is the other way round.
                values.Set(f.id, (byte & f.mask) ? f.bitOneIndex : 1 - f.bitOneIndex);
                break;
            case Encoding::HexBytes:
                values.texts[f.id] = HexGroupsText(&image[f.offset], f.count);
                break;
            case Encoding::MacText:
                values.texts[f.id] = MacText(image, f.offset);
                break;
            case Encoding::CharsText:
                values.texts[f.id] = "Firmware Version: " + Characters(image, f.offset, f.count);
                break;
            case Encoding::YearText:
                values.texts[f.id] = "Year: " + Characters(image, f.offset, f.count);
                break;
        }
    }
    return values;
}

// Writes values over image field by field; bit fields change only their mask bits, leaving the
// rest of the byte as found.
void StoreValuesInto(const FormValues& values, RadioBytes& image) {
    for (const FieldDef& f : RadioFields()) {
        uint8_t& byte = image[f.offset];
        const int v = values.Get(f.id);
        switch (f.encoding) {
            case Encoding::Value:
                // An invalid number keeps the page invalid, so it never reaches the radio.
                if (v != kNotANumber)
                    byte = static_cast<uint8_t>(v & 0xFF);
                break;
            case Encoding::BitSet:
                PutBit(byte, f.mask, v != 0);
                break;
            case Encoding::BitClear:
                PutBit(byte, f.mask, v == 0);
                break;
            case Encoding::E3OrFF:
                byte = v ? kE3 : 0xFF;
                break;
            case Encoding::ByteList:
                // An index outside f.codes, such as -1, writes 0xFF.
                byte = (v >= 0 && static_cast<size_t>(v) < f.codes.size())
                           ? f.codes[static_cast<size_t>(v)]
                           : 0xFF;
                break;
            case Encoding::BitChoice:
                // A value other than 0 or 1 leaves the bit unchanged.
                if (v == 0 || v == 1)
                    PutBit(byte, f.mask, v == f.bitOneIndex);
                break;
            case Encoding::HexBytes: {
                // Only groups that hold hex digits are written; an empty or short text leaves the
                // remaining bytes unchanged.
                const auto groups = ReadHexGroups(values.Text(f.id), f.count);
                for (size_t i = 0; i < f.count; ++i) {
                    if (groups[i])
                        image[f.offset + i] = *groups[i];
                }
                break;
            }
            case Encoding::MacText:
            case Encoding::CharsText:
            case Encoding::YearText:
                break;  // identifiers are never written
        }
    }
}

// Empty for kNotANumber or an index outside the items; checks read as "on" or "off".
std::string ValueText(const FieldDef& f, const FormValues& values) {
    const int v = values.Get(f.id);
    switch (f.kind) {
        case FieldKind::Byte:
            return v == kNotANumber ? std::string() : std::to_string(v);
        case FieldKind::Check:
            return v ? "on" : "off";
        case FieldKind::Combo:
            return (v >= 0 && static_cast<size_t>(v) < f.items.size())
                       ? f.items[static_cast<size_t>(v)]
                       : "";
        case FieldKind::HexText:
        case FieldKind::Identifier:
            return values.Text(f.id);
    }
    return {};
}

// An unknown id gets a shared default instead of a new entry, which keeps this const.
const ControlState& PageState::Of(int controlId) const {
    static const ControlState kDefault;
    auto it = controls.find(controlId);
    return it == controls.end() ? kDefault : it->second;
}

PageState EvaluatePage(const FormValues& values, const PageContext& c) {
    using namespace id;
    PageState s;
    auto enable = [&](int control, bool on) { s.controls[control].enabled = on; };
    // Any problem makes the whole page invalid and marks every listed field invalid.
    auto problem = [&](std::string text, std::initializer_list<int> fields) {
        s.valid = false;
        s.problems.push_back(std::move(text));
        s.invalid.insert(fields);
    };
    // Every field and listed label gets a default entry, so controls holds them even where no rule
    // below touches them.
    for (const FieldDef& f : RadioFields())
        s.controls[f.id];
    for (int label : {kRfChannelLabel, kClientAutoRfLabel, kOneBeaconLabel, kTxRetriesLabel,
                      kBdcastAttemptsLabel, kSyncChannelLabel, kDestAddressLabel,
                      kSubHopAdjustLabel, kRfPacketSizeLabel, kCtsOnLabel, kCtsOnHystLabel,
                      kEnhancedReceiveLabel, kTransmitApiLabel, kSendDataCompleteLabel})
        s.controls[label];

    // The user level.
    const bool free = !c.restricted;
    // A restricted user gets every Admin control disabled and the key hidden; conflict below can
    // enable some of them again.
    for (int control : kUserLevelControls)
        enable(control, free);
    s.controls[kKey].shown = free;

    const int v = c.versionTenths;
    const int mode = values.Get(kMode);
    // 1 and 2: Client Auto RF Channel and One Beacon Mode need radio 2.0.
    if (v < kVersionBeacon) {
        enable(kRfChannelLabel, true);
        for (int control : {kClientAutoRf, kOneBeacon, kClientAutoRfLabel, kOneBeaconLabel})
            enable(control, false);
    } else {
        for (int control : {kClientAutoRf, kOneBeacon, kOneBeaconLabel})
            enable(control, true);
        // On the newer radio a host uses its RF channel and One Beacon, while a client's RF
        // channel label is enabled only when Client Auto RF is off.
        if (mode == kHost) {
            enable(kRfChannelLabel, true);
            enable(kClientAutoRfLabel, false);
            enable(kOneBeaconLabel, true);
        } else {
            enable(kOneBeaconLabel, false);
            enable(kClientAutoRfLabel, true);
            enable(kRfChannelLabel, !values.On(kClientAutoRf));
        }
        // A restricted user loses One Beacon and its label again, even after the host branch
        // enabled the label.
        if (c.restricted) {
            enable(kOneBeacon, false);
            enable(kOneBeaconLabel, false);
        }
    }
    // 3: the API bytes of radio 6.3.
    for (int control : {kProtocolStatus, kReceiveApi})
        enable(control, v >= kVersionApi && free);
    // 4: the enhanced API of radio 6.7.
    const int enhanced[] = {kEnhancedApi,          kEnhancedReceive,      kTransmitApi,
                            kSendDataComplete,     kEnhancedReceiveLabel, kTransmitApiLabel,
                            kSendDataCompleteLabel};
    for (int control : enhanced)
        enable(control, v >= kVersionEnhancedApi && free);
    // With the enhanced API available but off, its three labels are greyed while their controls
    // stay enabled.
    if (v >= kVersionEnhancedApi && free && !values.On(kEnhancedApi)) {
        for (int label : {kEnhancedReceiveLabel, kTransmitApiLabel, kSendDataCompleteLabel})
            enable(label, false);
    }
    // 5 to 8: labels that follow other fields.
    enable(kSyncChannelLabel, values.On(kSyncToChannel));
    enable(kDestAddressLabel, !values.On(kAutoDestination));
    // Stream mode disables both labels; otherwise broadcast enables the attempts label and any
    // other delivery mode the retries label.
    const bool broadcast = values.Get(kDeliveryMode) == kBroadcast;
    const bool stream = values.Get(kRfMode) == kStream;
    enable(kBdcastAttemptsLabel, broadcast && !stream);
    enable(kTxRetriesLabel, !broadcast && !stream);
    for (int label : {kSubHopAdjustLabel, kRfPacketSizeLabel, kCtsOnLabel, kCtsOnHystLabel})
        enable(label, !values.On(kAutoConfig));

    // 9: validity and colours.
    for (const FieldDef& f : RadioFields()) {
        // A Byte field with min 0 and max 63 holding 70 gets red text and the problem "<name> is
        // not in 0 - 63".
        if (f.kind == FieldKind::Byte && ByteInvalid(f, values)) {
            s.controls[f.id].colour = Colour::RedText;
            problem(std::string(f.name) + " is not in " + std::to_string(f.min) + " - " +
                        std::to_string(f.max),
                    {f.id});
        }
    }
    if (mode < 0) {
        s.controls[kMode].colour = Colour::RedBackground;
        problem("Mode has no selection", {kMode});
    }
    for (int combo : {kDeliveryMode, kRfMode, kDuplex}) {
        if (values.Get(combo) < 0)
            problem(std::string(FindField(combo)->name) + " has no selection", {combo});
    }
    const int baud = values.Get(kBaud);
    if (baud < 0) {
        s.controls[kBaud].colour = Colour::RedBackground;
        problem("Baud Rate has no selection", {kBaud});
    } else if (IsRefusedBaudItem(baud)) {
        s.controls[kBaud].colour = Colour::RedText;
        problem("Baud Rate " + ValueText(*FindField(kBaud), values) + " is not supported", {kBaud});
    }
    if (stream && values.Get(kDuplex) == kFullDuplex) {
        s.controls[kRfMode].colour = Colour::RedText;
        s.controls[kDuplex].colour = Colour::RedText;
        problem("STREAM mode is not compatible with FULL DUPLEX mode", {kRfMode, kDuplex});
    }
    const bool modem = values.On(kModemMode);
    const bool de = values.On(kRs485De);
    const bool parity = values.On(kParityMode);
    const bool later = c.familyIndex >= 1 && c.familyIndex <= 3;
    // conflict enables the control even for a restricted user, overriding the user-level rule
    // above.
    auto conflict = [&](int control) {
        s.controls[control].enabled = true;
        s.controls[control].colour = Colour::RedText;
    };
    // On the I/O client family a 10-bit Modbus character needs parity on and a 9-bit one needs it
    // off; any other length raises no problem here.
    if (c.familyIndex == kIoClientFamily &&
        ((c.modbusCharBits == 10 && !parity) || (c.modbusCharBits == 9 && parity))) {
        conflict(kParityMode);
        problem(parity ? "Parity Mode is not valid with the 9-bit Modbus interface"
                       : "Parity Mode is required with the 10-bit Modbus interface",
                {kParityMode});
    }
    if (later && !de) {
        conflict(kRs485De);
        problem("RS-485 DE Mode is required with this RS-485 product", {kRs485De});
    }
    if (later && modem) {
        conflict(kModemMode);
        problem("Modem Mode is not compatible with this RS-485 product", {kModemMode});
    }
    // A family 1 to 3 device with both modem and DE on gets this line as well as the modem line
    // above.
    if (modem && de) {
        conflict(kModemMode);
        conflict(kRs485De);
        problem("Modem Mode is not compatible with RS-485 DE Mode", {kModemMode, kRs485De});
    }
    return s;
}

// The version comes from the same image that the values are read from.
PageState EvaluateImage(const RadioBytes& image, int familyIndex, int modbusCharBits,
                        bool restricted) {
    return EvaluatePage(
        ValuesFromImage(image),
        PageContext{RadioImage::VersionTenths(image), familyIndex, modbusCharBits, restricted});
}

// Bytes 0x0A and 0xFF give "0A FF": two uppercase digits per byte, one space between.
std::string HexGroupsText(const uint8_t* bytes, size_t count) {
    std::string text;
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

// Group g is read from text places 3g and 3g+1, stopping at the first non-hex character; "A GG"
// gives 0x0A for group 0 and nothing for group 1.
std::vector<std::optional<uint8_t>> ReadHexGroups(const std::string& text, size_t groups) {
    std::vector<std::optional<uint8_t>> out(groups);
    for (size_t g = 0; g < groups; ++g) {
        int value = -1;
        for (size_t i = 3 * g; i < 3 * g + 2 && i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                break;
            value = (value < 0 ? 0 : value * 16) + d;
        }
        if (value >= 0)
            out[g] = static_cast<uint8_t>(value);
    }
    return out;
}

// Accepts only pairs separated by single spaces, of exact length; 3 groups need 8 characters, and
// "0a 1B ff" comes back as "0A 1B FF".
std::optional<std::string> NormaliseHexGroups(const std::string& text, size_t groups) {
    if (text.size() != 3 * groups - 1)
        return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 3 == 2) {
            if (out[i] != ' ')
                return std::nullopt;
        } else if (HexDigit(out[i]) < 0) {
            return std::nullopt;
        } else {
            out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        }
    }
    return out;
}

// Handles one typed character. It is kept only when the text grew and the caret sits just after a
// hex digit on a digit place; otherwise before comes back with the caret one step left.
HexEdit HexGroupTyping(const std::string& before, const std::string& after, size_t caret,
                       size_t groups) {
    // For 8 groups, full is 23 characters.
    const size_t full = 3 * groups - 1;
    auto undo = [&] { return HexEdit{before, std::min(caret ? caret - 1 : 0, before.size())}; };
    if (caret == 0 || caret > after.size() || after.size() <= before.size() || caret >= full + 1)
        return undo();
    const char typed = after[caret - 1];
    if (HexDigit(typed) < 0)
        return undo();
    const size_t at = caret - 1;
    if (at % 3 == 2 || at >= full)
        return undo();  // a digit typed onto a blank is dropped
    // The digit overwrites its place in before instead of being inserted, so the text never grows
    // past full; any gap up to it is padded with spaces.
    std::string text = before;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(typed)));
    if (at < text.size())
        text[at] = upper;
    else
        text.append(at - text.size(), ' ').push_back(upper);
    size_t newCaret = at + 1;
    // Completing a pair adds the next blank: "0" with "A" typed at place 1 becomes "0A ", and the
    // caret moves from 2 to 3.
    if (text.size() % 3 == 2 && text.size() < full)
        text += ' ';
    if (at % 3 == 1 && newCaret + 1 <= text.size())
        ++newCaret;  // past the blank to the next pair
    return HexEdit{text, newCaret};
}

// The modbusCharBits_ override is used when set, otherwise the device's own length.
PageContext RadioConfigForm::Context() const {
    return PageContext{RadioImage::VersionTenths(device_.RadioImageBytes()),
                       device_.GetFamilyIndex(), modbusCharBits_.value_or(device_.ModbusCharBits()),
                       restricted_};
}

void RadioConfigForm::ShowImage() {
    values_ = ValuesFromImage(device_.RadioImageBytes());
}

// The values are stored over a copy of the cached image, which is then handed to MergeRadioImage.
void RadioConfigForm::StoreEdits() {
    RadioBytes edited = device_.RadioImageBytes();
    StoreValuesInto(values_, edited);
    device_.MergeRadioImage(edited);
}

// Stores onto the real image, compares, restores the saved bytes and returns the result. Meanwhile
// values_ is re-read from the merged image, so a value that cannot be stored, such as kNotANumber,
// is replaced by the image's byte.
bool RadioConfigForm::IsEdited() {
    const RadioBytes saved = device_.RadioImageBytes();
    StoreEdits();
    const bool edited = device_.RadioImageBytes() != saved;
    ShowImage();
    device_.SetRadioImage(saved);
    return edited;
}

// Returns true when the page is invalid.
bool RadioConfigForm::RefreshControls() {
    state_ = EvaluatePage(values_, Context());
    return !state_.valid;
}

void RadioConfigForm::SetRestricted(bool restricted) {
    restricted_ = restricted;
    RefreshControls();
}

// Only the normalised text is stored; a non-hex field or a wrongly shaped text is refused and the
// value stays as it was.
bool RadioConfigForm::SetHexText(int fieldId, const std::string& text) {
    const FieldDef* f = FindField(fieldId);
    if (!f || f->kind != FieldKind::HexText)
        return false;
    auto normal = NormaliseHexGroups(text, f->count);
    if (!normal)
        return false;
    values_.texts[fieldId] = *normal;
    return true;
}

// A stream choice that clashes with full duplex is set back to acknowledge; OnDuplexSelected
// settles the same pair from the other side by choosing half duplex.
std::string RadioConfigForm::OnRfModeSelected() {
    std::string message;
    if (values_.Get(id::kRfMode) == kStream && values_.Get(id::kDuplex) == kFullDuplex) {
        message = "STREAM mode is not compatible with FULL DUPLEX mode";
        values_.Set(id::kRfMode, kAcknowledge);
    }
    RefreshControls();
    return message;
}

std::string RadioConfigForm::OnDuplexSelected() {
    std::string message;
    if (values_.Get(id::kRfMode) == kStream && values_.Get(id::kDuplex) == kFullDuplex) {
        message = "FULL DUPLEX mode is not compatible with STREAM mode";
        values_.Set(id::kDuplex, kHalfDuplex);
    }
    RefreshControls();
    return message;
}

// Only turning modem mode on is checked: DE being on is reported first, and a later-family device
// refuses it even without DE.
std::string RadioConfigForm::OnModemModeClicked() {
    std::string message;
    if (values_.On(id::kModemMode)) {
        if (values_.On(id::kRs485De))
            message = "Modem mode is not compatible with RS-485 mode";
        else if (device_.IsLaterFamily())
            message = "Modem mode is not compatible with this RS-485 product";
        if (!message.empty())
            values_.Set(id::kModemMode, 0);
    }
    RefreshControls();
    return message;
}

// DE cannot be on together with modem mode, and a later-family device cannot turn it off; either
// way the click is undone.
std::string RadioConfigForm::OnRs485DeClicked() {
    std::string message;
    const bool modem = values_.On(id::kModemMode);
    const bool de = values_.On(id::kRs485De);
    if (modem && de) {
        message = "RS-485 mode is not compatible with Modem mode";
        values_.Set(id::kRs485De, 0);
    } else if (!de && device_.IsLaterFamily()) {
        message = "RS-485 mode is required with this RS-485 product";
        values_.Set(id::kRs485De, 1);
    }
    RefreshControls();
    return message;
}

// Only the I/O client family is checked. Parity is forced to what a 10-bit or 9-bit Modbus
// character needs, while 11 bits only warns and changes nothing. An empty message means nothing
// changed.
std::string RadioConfigForm::OnParityModeClicked() {
    std::string message;
    if (device_.GetFamilyIndex() == kIoClientFamily) {
        const int bits = Context().modbusCharBits;
        const bool parity = values_.On(id::kParityMode);
        char text[96] = "";
        if (bits == 10 && !parity) {
            std::snprintf(text, sizeof text,
                          "Parity Mode is required with the %d-bit Modbus interface of this "
                          "product",
                          bits);
            values_.Set(id::kParityMode, 1);
        } else if (bits == 9 && parity) {
            std::snprintf(text, sizeof text,
                          "Parity Mode is not valid with the %d-bit Modbus interface of this "
                          "product",
                          bits);
            values_.Set(id::kParityMode, 0);
        } else if (bits == 11) {
            std::snprintf(text, sizeof text,
                          "Radio can not support %d-bit Modbus interface of this product", bits);
        }
        message = text;
    }
    RefreshControls();
    return message;
}

}  // namespace kestrune::radio
