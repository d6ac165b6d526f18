#pragma once

#include <cstdint>
#include <string>

#include "link/transport/SerialTransport.h"

namespace kestrune::sim {

// How one character looks to a UART receiver.
//
// A receiver samples the start bit, its data bits, its parity bit and its first stop bit, and
// nothing after that: further stop bits are idle line to it, and it re-synchronises on the next
// start edge. So a sender and a receiver that agree on the rate (within 2 %), the data bits and
// the parity pass every character unchanged, whatever their stop-bit counts (8N2 into 8N1 and
// 8N1 into 8N2 both work, back to back too). Otherwise the receiver samples the sender's
// waveform at its own bit times, as a real UART does: it starts on the sender's start edge,
// samples each of its bits in the middle, checks its parity bit and its first stop bit. The
// result is a different character, or nothing at all: no start bit seen, a stop bit read as
// space (framing error) or a wrong parity bit (parity error); a UART discards those characters.
// Where a real UART would happen to read the right character despite a rate, data-bit or parity
// mismatch (a rate a little over 2 % off, a parity bit that lands on the sender's stop bit), the
// model reports a framing error instead, so that a client with the wrong settings is never
// served by luck.
//
// Each sent character makes at most one received character: a sender much slower than the
// receiver would show the receiver several characters on real hardware, a much faster one would
// run characters together. The simplification keeps the model per character and deterministic.
enum class Reception : uint8_t { Clean, Garbled, NoStartBit, FramingError, ParityError };

struct Heard {
    Reception kind = Reception::Clean;
    uint8_t value = 0;        // valid for Clean and Garbled
    uint64_t durationNs = 0;  // from the sender's start edge until the receiver has the result
};

// Whether the receiver hears every character of the sender unchanged: rates within 2 %, the same
// data bits and parity. Stop bits do not enter.
bool FramesAgree(const LineSettings& sender, const LineSettings& receiver);
// Time one character occupies on the wire at these settings.
uint64_t CharacterTimeNs(const LineSettings& settings);
Heard ReceiveCharacter(uint8_t sent, const LineSettings& sender, const LineSettings& receiver);

// "9600-8N1", "19200-7E2": rate, data bits, parity letter (N O E M S), stop bits.
std::string FormatSettings(const LineSettings& settings);
const char* ReceptionName(Reception kind);

}  // namespace kestrune::sim
