/*
 * Runs the server side of a Telnet Com Port Control connection over a SimLine. Receive feeds
 * client bytes to the telnet decoder, which collects plain data in data_ and calls back for
 * negotiations and subnegotiations. The data is handed to the line's host side before each
 * callback and at the end of the call, so data and setting changes reach the line in the client's
 * order. Replies and escaped data accumulate in out_; while the client has suspended flow, data
 * waits unescaped in held_.
 */
#include "sim/Rfc2217Session.h"

#include <algorithm>

#include "link/transport/ComPortOption.h"

namespace kestrune::sim {

namespace {

using namespace comport;

constexpr char kSignatureText[] = "kestrune-devsim";

bool Supported(uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead ||
           option == telnet::kOptComPort;
}

}  // namespace

Rfc2217Session::Rfc2217Session(SimLine& line) : line_(line) {}

void Rfc2217Session::Start() {
    options_.Request(out_, kWill, kBinary);
    options_.Request(out_, kDo, kBinary);
    options_.Request(out_, kWill, kSga);
    options_.Request(out_, kDo, kSga);
    options_.Request(out_, kDo, kComPort);
}

void Rfc2217Session::SendData(const uint8_t* data, size_t count) {
    if (suspended_) {
        // Held bytes stay unescaped until the resume, where they are escaped on their way into
        // out_.
        held_.insert(held_.end(), data, data + count);
        return;
    }
    telnet::AppendEscaped(out_, data, count);
}

void Rfc2217Session::FlushData(uint64_t nowUs) {
    if (data_.empty())
        return;
    line_.HostWrite(data_.data(), data_.size(), nowUs);
    data_.clear();
}

void Rfc2217Session::Receive(const uint8_t* data, size_t count, uint64_t nowUs) {
    nowUs_ = nowUs;
    // nowUs_ must be set before Feed, because the callbacks run inside Feed and use it as their
    // time.
    decoder_.Feed(data, count, data_, *this);
    FlushData(nowUs);
}

void Rfc2217Session::OnNegotiation(uint8_t verb, uint8_t option) {
    FlushData(nowUs_);
    options_.Answer(out_, verb, option, Supported(option));
}

void Rfc2217Session::OnSubnegotiation(const std::vector<uint8_t>& body) {
    // For example, data followed by SET-BAUDRATE leaves at the old rate, because it reaches the
    // line before the rate changes.
    FlushData(nowUs_);
    // body holds the option byte, then the command, then its value. A body with no command, or one
    // for another option, is ignored without a reply.
    if (body.size() < 2 || body[0] != kComPort)
        return;
    const std::vector<uint8_t> value(body.begin() + 2, body.end());
    OnComPort(body[1], value, nowUs_);
}

void Rfc2217Session::Reply(uint8_t command, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> payload(1 + value.size());
    payload[0] = static_cast<uint8_t>(command + kServerReply);
    std::copy(value.begin(), value.end(), payload.begin() + 1);
    telnet::AppendSubnegotiation(out_, kComPort, payload);
}

void Rfc2217Session::OnComPort(uint8_t command, const std::vector<uint8_t>& value, uint64_t nowUs) {
    LineSettings settings = line_.HostSettings();
    // A command with no value byte reads as 0, which asks for the current value of the one-byte
    // settings.
    const uint8_t v = value.empty() ? 0 : value[0];
    switch (command) {
        case kSignature:
            Reply(command,
                  std::vector<uint8_t>(kSignatureText, kSignatureText + sizeof kSignatureText - 1));
            return;
        case kSetBaudRate: {
            if (value.size() == 4) {
                // The rate arrives big-endian, so 00 00 25 80 gives 9600. A rate of 0 is a query
                // and leaves the rate unchanged.
                uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                                uint32_t{value[2]} << 8 | value[3];
                if (baud != 0) {
                    settings.baudRate = baud;
                    line_.SetHostSettings(settings, nowUs);
                }
            }
            // The reply reads the settings back from the line, so it carries what the line holds
            // after the change, not what was asked.
            uint32_t baud = line_.HostSettings().baudRate;
            Reply(command, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                            static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)});
            return;
        }
        case kSetDataSize:
            if (v >= 5 && v <= 8) {
                settings.dataBits = v;
                line_.SetHostSettings(settings, nowUs);
            }
            Reply(command, {line_.HostSettings().dataBits});
            return;
        case kSetParity:
            if (const auto parity = ParityFromCode(v)) {
                settings.parity = *parity;
                line_.SetHostSettings(settings, nowUs);
            }
            Reply(command, {ParityCode(line_.HostSettings().parity)});
            return;
        case kSetStopSize:
            if (v == 1 || v == 2) {
                settings.stopBits = v == 1 ? StopBits::One : StopBits::Two;
                line_.SetHostSettings(settings, nowUs);
            }
            Reply(command,
                  {static_cast<uint8_t>(line_.HostSettings().stopBits == StopBits::Two ? 2 : 1)});
            return;
        case kSetControl: {
            uint8_t answer = v;
            // Control values below the break query concern outbound flow control, and whatever was
            // asked, the answer is none. Setting break, DTR or RTS echoes the value received.
            if (v < kControlBreakQuery) {
                answer = kControlOutboundFlowNone;  // asked for or set: always none
            } else if (v == kControlBreakQuery) {
                answer = line_.HostBreak() ? kControlBreakOn : kControlBreakOff;
            } else if (v == kControlBreakOn || v == kControlBreakOff) {
                line_.SetHostBreak(v == kControlBreakOn, nowUs);
            } else if (v == kControlDtrQuery) {
                answer = line_.HostDtr() ? kControlDtrOn : kControlDtrOff;
            } else if (v == kControlDtrOn || v == kControlDtrOff) {
                line_.SetHostDtr(v == kControlDtrOn, nowUs);
            } else if (v == kControlRtsQuery) {
                answer = line_.HostRts() ? kControlRtsOn : kControlRtsOff;
            } else if (v == kControlRtsOn || v == kControlRtsOff) {
                line_.SetHostRts(v == kControlRtsOn, nowUs);
            } else {
                answer = kControlInboundFlowNone;  // inbound flow control: none
            }
            Reply(command, {answer});
            return;
        }
        case kFlowControlSuspend:
            suspended_ = true;
            Reply(command, {});
            return;
        case kFlowControlResume:
            suspended_ = false;
            Reply(command, {});
            // Data held during the suspension goes out after the resume reply, in the order it
            // arrived.
            if (!held_.empty()) {
                telnet::AppendEscaped(out_, held_.data(), held_.size());
                held_.clear();
            }
            return;
        case kSetLineStateMask:
            lineStateMask_ = v;
            Reply(command, {lineStateMask_});
            return;
        case kSetModemStateMask:
            modemStateMask_ = v;
            Reply(command, {modemStateMask_});
            return;
        case kPurgeData:
            if (v == kPurgeReceive || v == kPurgeBoth) {
                // Held data counts as not yet received by the client, so a receive purge discards
                // it and also asks the line to purge its side.
                held_.clear();
                line_.HostPurge(false, true, nowUs);
            }
            if (v == kPurgeTransmit || v == kPurgeBoth)
                line_.HostPurge(true, false, nowUs);
            Reply(command, {v});
            return;
        default:
            return;  // notifications are the server's to send; nothing else is defined
    }
}

}  // namespace kestrune::sim
