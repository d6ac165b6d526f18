#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/transport/TelnetCodec.h"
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
// and modem-state masks are stored and answered; the server sends no notifications. A
// subnegotiation longer than telnet::Decoder keeps is dropped unanswered.
class Rfc2217Session : private telnet::Decoder::Handler {
public:
    static constexpr uint8_t kIac = telnet::kIac, kDont = telnet::kDont, kDo = telnet::kDo,
                             kWont = telnet::kWont, kWill = telnet::kWill, kSb = telnet::kSb,
                             kSe = telnet::kSe;
    static constexpr uint8_t kBinary = telnet::kOptBinary, kSga = telnet::kOptSuppressGoAhead,
                             kComPort = telnet::kOptComPort;

    explicit Rfc2217Session(SimLine& line);

    // The server's opening offers; call once when the client connects.
    void Start();
    // Bytes from the client at nowUs.
    void Receive(const uint8_t* data, size_t count, uint64_t nowUs);
    // Data from the line for the client (held back while the client has suspended it).
    void SendData(const uint8_t* data, size_t count);

    // Bytes waiting to go to the client; the caller removes what it has sent.
    std::vector<uint8_t>& Output() { return out_; }
    bool Suspended() const { return suspended_; }

private:
    // Telnet commands from the client; the data before each goes to the line first.
    void OnNegotiation(uint8_t verb, uint8_t option) override;
    void OnSubnegotiation(const std::vector<uint8_t>& body) override;
    void OnComPort(uint8_t command, const std::vector<uint8_t>& value, uint64_t nowUs);
    void Reply(uint8_t command, const std::vector<uint8_t>& value);
    void FlushData(uint64_t nowUs);

    SimLine& line_;
    telnet::Decoder decoder_;
    uint64_t nowUs_ = 0;         // time of the Receive call being decoded
    std::vector<uint8_t> data_;  // client data of the current Receive call
    std::vector<uint8_t> out_;
    std::vector<uint8_t> held_;  // data for the client while suspended
    bool suspended_ = false;
    uint8_t lineStateMask_ = 0;
    uint8_t modemStateMask_ = 0;
    telnet::OptionState options_;
};

}  // namespace kestrune::sim
