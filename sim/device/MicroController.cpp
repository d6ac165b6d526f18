/*
 * Carries out request frames in two steps. CheckHeader lets the caller refuse an unknown code or a
 * wrong length as soon as the header is in. Execute handles the complete frame and returns a
 * CommandOutcome: the reply bytes, the earliest time they may leave, and any baud switch or
 * pass-through the caller applies after sending. Mutable state such as routing, port type and
 * battery thresholds is copied from the config and changed only by Execute. EEPROM requests go to
 * the Radio reference, and settings-record requests go to an optional IoClientPort pointer.
 */
#include "sim/device/MicroController.h"

#include <algorithm>

#include "sim/device/FrameReceiver.h"

namespace kestrune::sim {
namespace {

constexpr uint8_t kAck = 0x90;
constexpr uint8_t kRefused = 0x70;
constexpr uint8_t kIoRefused = 0xA0;
constexpr uint8_t kRadioRead = 0xC0;
constexpr uint8_t kRadioWrite = 0xC1;
constexpr size_t kMaxRadioCount = 0x80;
constexpr size_t kMaxPayload = 264;

// Wraps reply bytes and their send time in an outcome with no follow-up actions.
CommandOutcome Reply(std::vector<uint8_t> bytes, uint64_t atUs) {
    CommandOutcome o;
    o.reply = std::move(bytes);
    o.replyAtUs = atUs;
    return o;
}

CommandOutcome Byte(uint8_t b, uint64_t atUs) {
    return Reply({b}, atUs);
}

// Identity texts are sent with a terminating zero byte.
std::vector<uint8_t> TextPayload(const std::string& text) {
    std::vector<uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    return payload;
}

}  // namespace

bool IsPassThroughRoute(int family, uint8_t route) {
    // Family 1 accepts the routing-matrix codes 0-7; every other family accepts only 0 or 1.
    return family == 1 ? route <= 7 : route <= 1;
}

MicroController::MicroController(const DeviceConfig& config, Radio& radio)
    : family_(config.family),
      product_(config.product),
      partNumber_(config.partNumber),
      revision_(config.revision),
      routing_(config.routing),
      snoop_(config.snoop),
      portType_(config.portType),
      batterySleep_(config.batterySleep),
      batteryWake_(config.batteryWake),
      statusBattery_(config.statusBattery),
      statusSignal_(config.statusSignal),
      statusInRange_(config.statusInRange),
      refusals_(config.refusals),
      radio_(radio) {}

void MicroController::SetRefusal(uint8_t code, std::optional<uint8_t> reply) {
    if (reply)
        refusals_[code] = *reply;
    else
        refusals_.erase(code);
}

std::optional<uint8_t> MicroController::CheckHeader(uint8_t code, uint16_t length) const {
    bool ok = false;
    switch (code) {
        case 0x00:
            // A radio request holds the op, address and count, plus up to 0x80 data bytes for a
            // write, so 3 to 131 bytes.
            ok = length >= 3 && length <= 3 + kMaxRadioCount;
            break;
        case 0x01:
        case 0x08:
        case 0x0A:
            ok = length == 1;
            break;
        case 0x02:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x0E:
            ok = length == 0;
            break;
        case 0x09:
            ok = length == 4;
            break;
        case 0x0D:
            ok = length == 6 || length == 11;
            break;
        case 0x0F:
            ok = length == 2;
            break;
        default:
            ok = false;
            break;
    }
    if (ok && length <= kMaxPayload)
        return std::nullopt;
    return kRefused;
}

uint8_t MicroController::StatusByte0() const {
    // Battery takes bits 0-3, in-range bit 4, and signal bits 5-7. Example: battery 3, in range,
    // signal 2 gives 0x03 | 0x10 | 0x40 = 0x53.
    return static_cast<uint8_t>((statusBattery_ & 0x0F) | (statusInRange_ ? 0x10 : 0) |
                                ((statusSignal_ & 0x07) << 5));
}

CommandOutcome MicroController::Execute(uint8_t code, const std::vector<uint8_t>& p,
                                        uint64_t atUs) {
    // Configured refusals come before every other check, so even a well-formed request of that
    // code gets the configured byte.
    if (auto it = refusals_.find(code); it != refusals_.end())
        return Byte(it->second, atUs);

    switch (code) {
        case 0x00:
            return RadioCommand(p, atUs);
        case 0x01: {
            // Bit 4 carries the snoop flag and the remaining bits the position. Example: 0x13
            // selects position 3 with snoop on. Family 1 allows positions up to 7, others up to 5.
            const uint8_t position = p[0] & ~0x10;
            if (position > (family_ == 1 ? 7 : 5))
                return Byte(kRefused, atUs);
            routing_ = position;
            snoop_ = (p[0] & 0x10) != 0;
            return Byte(kAck, atUs);
        }
        case 0x02:
            // Reports routing in the same encoding that command 0x01 accepts.
            return Reply(DataFrame(code, {uint8_t(routing_ | (snoop_ ? 0x10 : 0))}), atUs);
        case 0x04:
            return Reply(DataFrame(code, TextPayload(product_)), atUs);
        case 0x05:
            return Reply(DataFrame(code, TextPayload(partNumber_)), atUs);
        case 0x06:
            return Reply(DataFrame(code, TextPayload(revision_)), atUs);
        case 0x07:
            return Reply(DataFrame(code, {portType_}), atUs);
        case 0x08:
            if (p[0] > 2)
                return Byte(kRefused, atUs);
            portType_ = p[0];
            return Byte(kAck, atUs);
        case 0x09: {
            // The payload is baud code, time-out units, a byte that must be 1, and route. The
            // time-out units are passed on unchecked.
            if (p[0] > 7 || p[2] != 1 || !IsPassThroughRoute(family_, p[3]))
                return Byte(kRefused, atUs);
            CommandOutcome o = Byte(kAck, atUs);
            o.passThrough = PassThroughRequest{p[0], p[1], p[3]};
            return o;
        }
        case 0x0A: {
            if (p[0] > 7)
                return Byte(kRefused, atUs);
            CommandOutcome o = Byte(kAck, atUs);
            // The new rate is not applied here; the caller switches once the acknowledgement has
            // gone out.
            o.newMaintBaudCode = p[0];
            return o;
        }
        case 0x0B: {
            // The reply is status byte 0, then 0x80 while the radio is busy or 0 when not, then
            // the family number.
            const uint8_t busy = radio_.IsBusy(atUs) ? 0x80 : 0x00;
            return Reply(DataFrame(code, {StatusByte0(), busy, uint8_t(family_)}), atUs);
        }
        case 0x0C: {
            // Only family 3 reaches the I/O client. A missing port is refused with 0xA0 like a
            // silent client.
            if (family_ != 3 || ioClient_ == nullptr)
                return Byte(kIoRefused, atUs);
            auto record = ioClient_->ReadSettingsRecord();
            // A record too long for a frame is refused rather than sent.
            if (!record || record->size() > kMaxPayload)
                return Byte(kIoRefused, atUs);
            return Reply(DataFrame(code, *record), atUs);
        }
        case 0x0D:
            if (family_ != 3 || ioClient_ == nullptr ||
                !ioClient_->WriteSettingsRecord(p.data(), p.size()))
                return Byte(kIoRefused, atUs);
            return Byte(kAck, atUs);
        case 0x0E:
            return Reply(DataFrame(code, {batterySleep_, batteryWake_}), atUs);
        case 0x0F:
            // Sleep must be nonzero and strictly below wake. For example, 2 and 5 are accepted,
            // while 5 and 5 are refused.
            if (p[0] == 0 || p[0] >= p[1])
                return Byte(kRefused, atUs);
            batterySleep_ = p[0];
            batteryWake_ = p[1];
            return Byte(kAck, atUs);
        default:
            return Byte(kRefused, atUs);
    }
}

// Checks the request against the EEPROM before touching it. Example: address 0xF0 with count 0x20
// ends at 0x110, which is refused for any image shorter than that.
CommandOutcome MicroController::RadioCommand(const std::vector<uint8_t>& p, uint64_t atUs) {
    const uint8_t op = p[0];
    const size_t address = p[1];
    const size_t count = p[2];
    if ((op != kRadioRead && op != kRadioWrite) || count == 0 || count > kMaxRadioCount ||
        address + count > radio_.Eeprom().size())
        return Byte(kRefused, atUs);
    // A read carries no data, and a write must carry exactly count data bytes.
    if ((op == kRadioRead && p.size() != 3) || (op == kRadioWrite && p.size() != 3 + count))
        return Byte(kRefused, atUs);

    // The radio takes the access only once it has finished its last EEPROM write.
    const uint64_t at = std::max(atUs, radio_.ReadyAtUs());
    if (op == kRadioWrite) {
        // WriteEeprom moves the radio's ready time forward, so a following access waits. The
        // acknowledgement is stamped with the delayed time.
        radio_.WriteEeprom(static_cast<uint8_t>(address), p.data() + 3, count, at);
        return Byte(kAck, at);
    }
    // The read reply echoes op, address and count ahead of the EEPROM bytes.
    std::vector<uint8_t> payload(p.begin(), p.begin() + 3);
    payload.reserve(3 + count);
    payload.insert(payload.end(), radio_.Eeprom().begin() + address,
                   radio_.Eeprom().begin() + address + count);
    return Reply(DataFrame(0x00, payload), at);
}

}  // namespace kestrune::sim
