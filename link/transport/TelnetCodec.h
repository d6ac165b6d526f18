#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::telnet {

// Telnet command bytes (RFC 854).
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

// Options this client speaks.
inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptSuppressGoAhead = 3;
inline constexpr uint8_t kOptComPort = 44;

// Appends count data bytes to out with every 0xFF doubled.
void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t count);
// Appends IAC verb option.
void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option);
// Appends IAC SB option payload IAC SE, 0xFF in the payload doubled.
void AppendSubnegotiation(std::vector<uint8_t>& out, uint8_t option,
                          const std::vector<uint8_t>& payload);

// The options of one Telnet connection as seen from our side: which are on each way, and the
// answers the peer's requests need (RFC 854 rules without loops: a request is answered only when
// it changes an option's state, and the answer to our own request needs no reply).
class OptionState {
public:
    // Appends our own request, WILL (we offer to use option) or DO (we ask the peer to), and
    // remembers it so that the peer's answer is not answered again.
    void Request(std::vector<uint8_t>& out, uint8_t verb, uint8_t option);
    // Takes the peer's verb (WILL, WONT, DO or DONT) for option and appends what it needs in
    // reply. An option that is not supported is refused and never turned on.
    void Answer(std::vector<uint8_t>& out, uint8_t verb, uint8_t option, bool supported);

private:
    std::array<bool, 256> localOn_{}, localAsked_{}, remoteOn_{}, remoteAsked_{};
};

// Splits a received Telnet stream into data and commands. It keeps its state between calls,
// so a command split across network reads is put together again.
class Decoder {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // IAC WILL/WONT/DO/DONT option.
        virtual void OnNegotiation(uint8_t verb, uint8_t option) = 0;
        // The bytes between IAC SB and IAC SE, doubled 0xFF made single; the first is the
        // option.
        virtual void OnSubnegotiation(const std::vector<uint8_t>& body) = 0;
    };

    // Longest subnegotiation kept; a longer one is consumed and dropped.
    static constexpr size_t kMaxSubnegotiation = 512;

    // Decodes count received bytes: data bytes are appended to data, commands go to handler.
    // Other two-byte commands (NOP, GA and the like) are dropped.
    void Feed(const uint8_t* in, size_t count, std::vector<uint8_t>& data, Handler& handler);

private:
    // Handles the byte after an IAC outside a subnegotiation.
    void AfterIac(uint8_t b, std::vector<uint8_t>& data);

    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool subOverflow_ = false;
    std::vector<uint8_t> sub_;
};

}  // namespace kestrune::telnet
