#include "sim/Rfc2217Session.h"

namespace kestrune::sim {

namespace {

// Com Port Control commands, client to server; the server answers with the code plus 100.
enum ComPort : uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};

constexpr char kSignatureText[] = "kestrune-devsim";

bool Supported(uint8_t option) {
    return option == Rfc2217Session::kBinary || option == Rfc2217Session::kSga ||
           option == Rfc2217Session::kComPort;
}

uint8_t ParityCode(Parity p) {
    switch (p) {
        case Parity::None:
            return 1;
        case Parity::Odd:
            return 2;
        case Parity::Even:
            return 3;
        case Parity::Mark:
            return 4;
        case Parity::Space:
            return 5;
    }
    return 1;
}

}  // namespace

Rfc2217Session::Rfc2217Session(SimLine& line) : line_(line) {}

void Rfc2217Session::Start() {
    localAsked_[kBinary] = remoteAsked_[kBinary] = true;
    localAsked_[kSga] = remoteAsked_[kSga] = true;
    remoteAsked_[kComPort] = true;
    SendOption(kWill, kBinary);
    SendOption(kDo, kBinary);
    SendOption(kWill, kSga);
    SendOption(kDo, kSga);
    SendOption(kDo, kComPort);
}

void Rfc2217Session::SendOption(uint8_t verb, uint8_t option) {
    out_ += static_cast<char>(kIac);
    out_ += static_cast<char>(verb);
    out_ += static_cast<char>(option);
}

void Rfc2217Session::AppendEscaped(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out_ += static_cast<char>(data[i]);
        if (data[i] == kIac)
            out_ += static_cast<char>(kIac);
    }
}

void Rfc2217Session::SendData(const uint8_t* data, size_t count) {
    if (suspended_) {
        held_.append(reinterpret_cast<const char*>(data), count);
        return;
    }
    AppendEscaped(data, count);
}

void Rfc2217Session::FlushData(uint64_t nowUs) {
    if (data_.empty())
        return;
    line_.HostWrite(data_.data(), data_.size(), nowUs);
    data_.clear();
}

void Rfc2217Session::Receive(const uint8_t* data, size_t count, uint64_t nowUs) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
            case State::Data:
                if (b == kIac)
                    state_ = State::Iac;
                else
                    data_.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    data_.push_back(b);
                    state_ = State::Data;
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    sub_.clear();
                    state_ = State::Sub;
                } else {
                    state_ = State::Data;  // NOP, GA, AYT and friends carry nothing for a line
                }
                break;
            case State::Option:
                FlushData(nowUs);
                OnOption(verb_, b);
                state_ = State::Data;
                break;
            case State::Sub:
                if (b == kIac)
                    state_ = State::SubIac;
                else
                    sub_.push_back(b);
                break;
            case State::SubIac:
                if (b == kIac) {
                    sub_.push_back(b);
                    state_ = State::Sub;
                } else if (b == kSe) {
                    FlushData(nowUs);
                    OnSubnegotiation(nowUs);
                    state_ = State::Data;
                } else {
                    // A malformed subnegotiation: drop it and read on as Telnet commands.
                    sub_.clear();
                    state_ = State::Iac;
                    --i;
                }
                break;
        }
    }
    FlushData(nowUs);
}

void Rfc2217Session::OnOption(uint8_t verb, uint8_t option) {
    switch (verb) {
        case kDo:
            if (!Supported(option)) {
                SendOption(kWont, option);
            } else if (!localOn_[option]) {
                localOn_[option] = true;
                if (!localAsked_[option])
                    SendOption(kWill, option);
            }
            localAsked_[option] = false;
            break;
        case kDont:
            if (localOn_[option] || localAsked_[option]) {
                if (localOn_[option])
                    SendOption(kWont, option);
                localOn_[option] = false;
            }
            localAsked_[option] = false;
            break;
        case kWill:
            if (!Supported(option)) {
                SendOption(kDont, option);
            } else if (!remoteOn_[option]) {
                remoteOn_[option] = true;
                if (!remoteAsked_[option])
                    SendOption(kDo, option);
            }
            remoteAsked_[option] = false;
            break;
        case kWont:
            if (remoteOn_[option]) {
                SendOption(kDont, option);
                remoteOn_[option] = false;
            }
            remoteAsked_[option] = false;
            break;
    }
}

void Rfc2217Session::OnSubnegotiation(uint64_t nowUs) {
    if (sub_.size() < 2 || sub_[0] != kComPort)
        return;
    const uint8_t command = sub_[1];
    std::vector<uint8_t> value(sub_.begin() + 2, sub_.end());
    OnComPort(command, value, nowUs);
}

void Rfc2217Session::Reply(uint8_t command, const std::vector<uint8_t>& value) {
    out_ += static_cast<char>(kIac);
    out_ += static_cast<char>(kSb);
    out_ += static_cast<char>(kComPort);
    out_ += static_cast<char>(command + 100);
    AppendEscaped(value.data(), value.size());
    out_ += static_cast<char>(kIac);
    out_ += static_cast<char>(kSe);
}

void Rfc2217Session::OnComPort(uint8_t command, const std::vector<uint8_t>& value, uint64_t nowUs) {
    LineSettings settings = line_.HostSettings();
    const uint8_t v = value.empty() ? 0 : value[0];
    switch (command) {
        case kSignature:
            Reply(command,
                  std::vector<uint8_t>(kSignatureText, kSignatureText + sizeof kSignatureText - 1));
            return;
        case kSetBaudRate: {
            if (value.size() == 4) {
                uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                                uint32_t{value[2]} << 8 | value[3];
                if (baud != 0) {
                    settings.baudRate = baud;
                    line_.SetHostSettings(settings, nowUs);
                }
            }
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
            if (v >= 1 && v <= 5) {
                static constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even,
                                                       Parity::Mark, Parity::Space};
                settings.parity = kParities[v - 1];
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
            switch (v) {
                case 0:
                case 1:
                case 2:
                case 3:
                    answer = 1;  // outbound flow control: none
                    break;
                case 4:
                    answer = line_.HostBreak() ? 5 : 6;
                    break;
                case 5:
                case 6:
                    line_.SetHostBreak(v == 5, nowUs);
                    break;
                case 7:
                    answer = line_.HostDtr() ? 8 : 9;
                    break;
                case 8:
                case 9:
                    line_.SetHostDtr(v == 8, nowUs);
                    break;
                case 10:
                    answer = line_.HostRts() ? 11 : 12;
                    break;
                case 11:
                case 12:
                    line_.SetHostRts(v == 11, nowUs);
                    break;
                default:
                    answer = 14;  // inbound flow control: none
                    break;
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
            if (!held_.empty()) {
                std::string held;
                held.swap(held_);
                AppendEscaped(reinterpret_cast<const uint8_t*>(held.data()), held.size());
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
            if (v == 1 || v == 3) {
                held_.clear();
                line_.HostPurge(false, true, nowUs);
            }
            if (v == 2 || v == 3)
                line_.HostPurge(true, false, nowUs);
            Reply(command, {v});
            return;
        default:
            return;  // notifications are the server's to send; nothing else is defined
    }
}

}  // namespace kestrune::sim
