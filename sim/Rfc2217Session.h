#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimLine.h"

namespace kestrune::sim {

// The server half of one RFC 2217 (Telnet Com Port Control) connection, without the socket:
// bytes from the client go in through Receive, bytes for the client collect in Output().
//
// Telnet: the server offers BINARY and SUPPRESS-GO-AHEAD both ways and asks for
// COM-PORT-OPTION (44); it agrees to those three in either direction and refuses every other
// option. Data is binary whatever was agreed (no NVT CR NUL handling); 0xFF is doubled both ways.
// Com Port commands act on the line's host side and are each answered with the +100 reply:
// SET-BAUDRATE, SET-DATASIZE (5-8), SET-PARITY (none, odd, even, mark, space), SET-STOPSIZE (1 or
// 2) change the host's settings (0 asks, an unsupported value leaves the setting as it was, and
// the reply always carries the value in force); SET-CONTROL switches break, DTR and RTS and
// answers their state; flow control is always "none". PURGE-DATA 1 drops what the device sent
// that the client has not yet received, 2 what the client wrote that has not yet left, 3 both.
// FLOWCONTROL-SUSPEND holds back data for the client until FLOWCONTROL-RESUME. The line-state
// and modem-state masks are stored and answered; the server sends no notifications.
class Rfc2217Session {
public:
    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                             kSb = 250, kSe = 240;
    static constexpr uint8_t kBinary = 0, kSga = 3, kComPort = 44;

    explicit Rfc2217Session(SimLine& line);

    // The server's opening offers; call once when the client connects.
    void Start();
    // Bytes from the client at nowUs.
    void Receive(const uint8_t* data, size_t count, uint64_t nowUs);
    // Data from the line for the client (held back while the client has suspended it).
    void SendData(const uint8_t* data, size_t count);

    // Bytes waiting to go to the client; the caller removes what it has sent.
    std::string& Output() { return out_; }
    bool Suspended() const { return suspended_; }

private:
    enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };

    void OnOption(uint8_t verb, uint8_t option);
    void OnSubnegotiation(uint64_t nowUs);
    void OnComPort(uint8_t command, const std::vector<uint8_t>& value, uint64_t nowUs);
    void Reply(uint8_t command, const std::vector<uint8_t>& value);
    void SendOption(uint8_t verb, uint8_t option);
    void FlushData(uint64_t nowUs);
    void AppendEscaped(const uint8_t* data, size_t count);

    SimLine& line_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_;
    std::vector<uint8_t> data_;  // client data of the current Receive call
    std::string out_;
    std::string held_;  // data for the client while suspended
    bool suspended_ = false;
    uint8_t lineStateMask_ = 0;
    uint8_t modemStateMask_ = 0;
    // Telnet option state, per option: what the server does (WILL) and what it lets the client
    // do (DO), and whether the server asked first (so that the answer needs no reply).
    std::array<bool, 256> localOn_{}, remoteOn_{}, localAsked_{}, remoteAsked_{};
};

}  // namespace kestrune::sim
