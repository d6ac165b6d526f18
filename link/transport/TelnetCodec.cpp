/*
 * Builds outgoing Telnet bytes and reads incoming ones. The Append functions escape data and frame
 * commands. OptionState keeps, for each of the 256 options, whether it is on each way and whether
 * we asked for it, so that a peer's request is answered only when it changes something. Decoder is
 * a byte-at-a-time state machine whose state survives between Feed calls, so a command split
 * across two network reads is still put together. It appends data bytes to the caller's vector and
 * passes negotiations and subnegotiation bodies to a Handler.
 */
#include "link/transport/TelnetCodec.h"

namespace kestrune::telnet {

void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t count) {
    // The 8 spare bytes only make room for a few doubled 0xFF; more than that just makes the
    // vector grow.
    out.reserve(out.size() + count + 8);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        // A data 0xFF is sent twice so the peer reads it as data and not as IAC, for example 41 FF
        // becomes 41 FF FF.
        if (data[i] == kIac)
            out.push_back(kIac);
    }
}

void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
    out.push_back(kIac);
    out.push_back(verb);
    out.push_back(option);
}

void AppendSubnegotiation(std::vector<uint8_t>& out, uint8_t option,
                          const std::vector<uint8_t>& payload) {
    out.push_back(kIac);
    out.push_back(kSb);
    out.push_back(option);
    AppendEscaped(out, payload.data(), payload.size());
    out.push_back(kIac);
    out.push_back(kSe);
}

// Setting the asked flag here is what lets Answer take the peer's reply as an acknowledgement
// instead of replying to it again.
void OptionState::Request(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
    if (verb == kWill)
        localAsked_[option] = true;
    else if (verb == kDo)
        remoteAsked_[option] = true;
    AppendNegotiation(out, verb, option);
}

void OptionState::Answer(std::vector<uint8_t>& out, uint8_t verb, uint8_t option, bool supported) {
    // Our side of the option (the peer says DO or DONT) or the peer's (WILL or WONT).
    const bool ours = verb == kDo || verb == kDont;
    // Verbs other than the four negotiation verbs are ignored, and no flag is touched.
    if (!ours && verb != kWill && verb != kWont)
        return;
    const bool wanted = verb == kDo || verb == kWill;
    bool& on = ours ? localOn_[option] : remoteOn_[option];
    bool& asked = ours ? localAsked_[option] : remoteAsked_[option];
    const uint8_t yes = ours ? kWill : kDo;
    const uint8_t no = ours ? kWont : kDont;
    // For example, a DO for an unsupported option always gets WONT, and on stays false even if the
    // peer insists.
    if (wanted && !supported) {
        AppendNegotiation(out, no, option);
    } else if (on != wanted) {
        if (!asked)
            AppendNegotiation(out, wanted ? yes : no, option);
        on = wanted;
    }
    // The asked flag is cleared whatever happened, so the peer's next request on this option is
    // answered normally.
    asked = false;
}

void Decoder::AfterIac(uint8_t b, std::vector<uint8_t>& data) {
    // IAC IAC outside a subnegotiation stands for one 0xFF data byte.
    if (b == kIac) {
        data.push_back(kIac);
        state_ = State::Data;
    } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
        verb_ = b;
        state_ = State::Verb;
    } else if (b == kSb) {
        // Each IAC SB starts an empty body with the overflow mark cleared, even if an earlier
        // subnegotiation was cut off.
        sub_.clear();
        subOverflow_ = false;
        state_ = State::Sub;
    } else {
        state_ = State::Data;  // NOP, GA, a stray SE and the like
    }
}

void Decoder::Feed(const uint8_t* in, size_t count, std::vector<uint8_t>& data, Handler& handler) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
            case State::Data:
                if (b == kIac)
                    state_ = State::Iac;
                else
                    data.push_back(b);
                break;
            case State::Iac:
                AfterIac(b, data);
                break;
            case State::Verb:
                // The state returns to Data before the handler runs, so an IAC verb option triple
                // is consumed whatever the handler does.
                state_ = State::Data;
                handler.OnNegotiation(verb_, b);
                break;
            case State::Sub:
                if (b == kIac) {
                    state_ = State::SubIac;
                } else if (sub_.size() < kMaxSubnegotiation) {
                    sub_.push_back(b);
                } else {
                    subOverflow_ = true;
                }
                break;
            case State::SubIac:
                if (b == kIac) {
                    if (sub_.size() < kMaxSubnegotiation)
                        sub_.push_back(kIac);
                    else
                        subOverflow_ = true;
                    state_ = State::Sub;
                } else if (b == kSe) {
                    state_ = State::Data;
                    // An empty body, or one that overflowed, never reaches the handler.
                    if (!sub_.empty() && !subOverflow_)
                        handler.OnSubnegotiation(sub_);
                    sub_.clear();
                } else {
                    // A command inside a subnegotiation: the sender broke it off. Drop what
                    // was collected and read the command as if it stood alone.
                    sub_.clear();
                    AfterIac(b, data);
                }
                break;
        }
    }
}

}  // namespace kestrune::telnet
