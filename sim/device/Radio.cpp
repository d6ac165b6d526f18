/*
 * Models the radio module as a serial peer with a data mode and a command mode. In data mode each
 * character goes onto the air link, if one is attached, and is matched against the escape
 * sequence. A full match sends the prefix with the version bytes and enters command mode, where
 * prefixed commands query signal or set channel and client mode. Channel and client mode are
 * reloaded from the EEPROM image by Restart, which runs at construction and after every EEPROM
 * write. Detach only leaves command mode.
 */
#include "sim/device/Radio.h"

#include <algorithm>
#include <string_view>

namespace kestrune::sim {
namespace {

constexpr std::string_view kEscape = "AT+++\r";
constexpr uint8_t kCommandPrefix = 0xCC;
constexpr uint8_t kNoSignal = 0xFF;
constexpr uint8_t kMaxChannel = 55;

}  // namespace

Radio::Radio(const RadioEeprom& image, std::vector<HostEntry> hosts, uint64_t busyUs)
    : eeprom_(image), hosts_(std::move(hosts)), busyUs_(busyUs) {
    Restart();
}

void Radio::Restart() {
    commandMode_ = false;
    escapeMatched_ = 0;
    command_.clear();
    // Reloading discards any channel set by commands 0x01 or 0x02.
    channel_ = eeprom_[radio_offset::kChannel];
    client_ = eeprom_[radio_offset::kMode] == 0x02;
}

void Radio::WriteEeprom(uint8_t address, const uint8_t* data, size_t count, uint64_t atUs) {
    // Clips a write that would run past the end of the image.
    count = std::min<size_t>(count, eeprom_.size() - address);
    std::copy_n(data, count, eeprom_.begin() + address);
    // The busy window starts at the later of the request time and the previous ready time.
    // Example: ready at 1000, a write at 500 and busyUs 200 give 1200.
    readyAtUs_ = std::max(readyAtUs_, atUs) + busyUs_;
    Restart();
}

void Radio::Detach() {
    commandMode_ = false;
    escapeMatched_ = 0;
    command_.clear();
}

LineSettings Radio::UartSettings() const {
    LineSettings s;
    auto code = RadioBaudCode(eeprom_[radio_offset::kBaud]);
    // A baud byte that RadioBaudCode cannot map falls back to code 6.
    s.baudRate = DeviceBaudRate(code.value_or(6));
    return s;
}

void Radio::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    // In command mode nothing is drained, so air bytes wait in the link queue up to its limit.
    if (air_ && !commandMode_)
        air_->ToDevice(nowUs, out);
}

uint64_t Radio::NextWakeUs() const {
    return air_ && !commandMode_ ? air_->NextToDeviceUs() : kNever;
}

void Radio::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    if (!commandMode_) {
        // Escape characters still go out on the air before the match completes.
        if (air_)
            air_->FromDevice(&c, 1, atUs);
        if (c == static_cast<uint8_t>(kEscape[escapeMatched_]))
            ++escapeMatched_;
        else
            escapeMatched_ = c == static_cast<uint8_t>(kEscape[0]) ? 1 : 0;
        if (escapeMatched_ == kEscape.size()) {
            commandMode_ = true;
            escapeMatched_ = 0;
            command_.clear();
            const uint8_t reply[4] = {kCommandPrefix, eeprom_[radio_offset::kVersion],
                                      eeprom_[radio_offset::kVersion + 1],
                                      eeprom_[radio_offset::kVersion + 2]};
            out.Send(reply, sizeof reply, atUs);
        }
        return;
    }
    // Bytes before a command prefix are ignored.
    if (command_.empty() && c != kCommandPrefix)
        return;
    command_.push_back(c);
    HandleCommand(atUs, out);
}

void Radio::HandleCommand(uint64_t atUs, ByteSink& out) {
    if (command_.size() < 2)
        return;
    const uint8_t op = command_[1];
    // The signal query needs no argument and is answered as soon as its op byte arrives.
    if (op == 0x22) {
        const uint8_t reply[2] = {kCommandPrefix, SignalStrength()};
        out.Send(reply, sizeof reply, atUs);
        command_.clear();
        return;
    }
    // An unknown op discards the partial command without a reply.
    if (op != 0x00 && op != 0x01 && op != 0x02 && op != 0x03) {
        command_.clear();
        return;
    }
    if (command_.size() < 3)
        return;
    const uint8_t arg = command_[2];
    command_.clear();
    switch (op) {
        case 0x00:
            // An argument out of range is consumed silently, with no reply.
            if (arg == 0x00) {
                const uint8_t reply[3] = {kCommandPrefix, 0x00, uint8_t(HostInRange() ? 1 : 0)};
                out.Send(reply, sizeof reply, atUs);
            }
            break;
        case 0x01:
        case 0x02:
            if (arg <= kMaxChannel) {
                channel_ = arg;
                const uint8_t reply[2] = {kCommandPrefix, arg};
                out.Send(reply, sizeof reply, atUs);
            }
            break;
        case 0x03:
            if (arg == 0x01) {
                // Client mode can be switched on here, but only Restart can clear it.
                client_ = true;
                const uint8_t reply[3] = {kCommandPrefix, 0x03, 0x01};
                out.Send(reply, sizeof reply, atUs);
            }
            break;
    }
}

bool Radio::HostInRange() const {
    return SignalStrength() != kNoSignal;
}

uint8_t Radio::SignalStrength() const {
    // A radio not in client mode reports no signal.
    if (!client_)
        return kNoSignal;
    uint8_t best = kNoSignal;
    bool found = false;
    for (const HostEntry& h : hosts_) {
        // Keeps the lowest signal value among hosts on the configured network id and the current
        // channel.
        if (h.networkId == eeprom_[radio_offset::kNetworkId] && h.channel == channel_) {
            best = found ? std::min(best, h.signal) : h.signal;
            found = true;
        }
    }
    // A host heard at the weakest level still counts as in range.
    return found ? std::min<uint8_t>(best, 0xFE) : kNoSignal;
}

}  // namespace kestrune::sim
