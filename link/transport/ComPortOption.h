#pragma once

#include <cstdint>
#include <optional>

#include "link/transport/SerialTransport.h"

// The Telnet com-port option (RFC 2217): what the client sends inside IAC SB 44 ... IAC SE and
// what the server answers.
namespace kestrune::comport {

// Commands, client to server; the server answers each with its code plus kServerReply.
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerReply = 100;

// Values of SET-CONTROL.
inline constexpr uint8_t kControlOutboundFlowNone = 1;
inline constexpr uint8_t kControlBreakQuery = 4;
inline constexpr uint8_t kControlBreakOn = 5;
inline constexpr uint8_t kControlBreakOff = 6;
inline constexpr uint8_t kControlDtrQuery = 7;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsQuery = 10;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;
inline constexpr uint8_t kControlInboundFlowNone = 14;

// Values of PURGE-DATA.
inline constexpr uint8_t kPurgeReceive = 1;
inline constexpr uint8_t kPurgeTransmit = 2;
inline constexpr uint8_t kPurgeBoth = 3;

// The SET-PARITY value of a parity (1 none, 2 odd, 3 even, 4 mark, 5 space).
constexpr uint8_t ParityCode(Parity p) {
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

// The parity a SET-PARITY value sets; none for 0 (the query) and unknown values.
constexpr std::optional<Parity> ParityFromCode(uint8_t code) {
    switch (code) {
        case 1:
            return Parity::None;
        case 2:
            return Parity::Odd;
        case 3:
            return Parity::Even;
        case 4:
            return Parity::Mark;
        case 5:
            return Parity::Space;
        default:
            return std::nullopt;
    }
}

}  // namespace kestrune::comport
