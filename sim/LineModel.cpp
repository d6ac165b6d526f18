/*
 * Models how a UART receiver hears one character from a sender whose settings may differ. When the
 * frames match, the character passes through, masked to the data bits. Otherwise the sender's
 * waveform is rebuilt bit by bit from its own settings and sampled at the receiver's bit centres.
 * The first check that fails decides the result: start bit, then stop bit, then parity. The other
 * functions give wire times and text names.
 */
#include "sim/LineModel.h"

#include <algorithm>
#include <bit>

namespace kestrune::sim {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

unsigned ParityBits(const LineSettings& s) {
    return s.parity == Parity::None ? 0u : 1u;
}

// Level of the sender's line in its bit slot `index` (0 = start bit); idle (mark) after the
// character.
bool SenderLevel(uint8_t sent, const LineSettings& s, uint64_t index) {
    // Example at 8E1 with sent 0x03: index 0 is the start bit (space) and indexes 1 to 8 are the
    // data bits from bit 0 up. Index 9 is the parity bit, which is 0 because two ones already make
    // the count even.
    if (index == 0)
        return false;
    if (index <= s.dataBits)
        return (sent >> (index - 1)) & 1u;
    if (index == s.dataBits + 1u && s.parity != Parity::None) {
        unsigned ones = std::popcount(static_cast<unsigned>(sent & ((1u << s.dataBits) - 1)));
        switch (s.parity) {
            case Parity::Odd:
                return (ones % 2) == 0;
            case Parity::Even:
                return (ones % 2) == 1;
            case Parity::Mark:
                return true;
            case Parity::Space:
                return false;
            case Parity::None:
                break;
        }
    }
    return true;  // stop bits and idle line
}

bool ParityHolds(unsigned data, bool parityBit, Parity parity) {
    unsigned ones = std::popcount(data) + (parityBit ? 1u : 0u);
    switch (parity) {
        case Parity::Odd:
            return ones % 2 == 1;
        case Parity::Even:
            return ones % 2 == 0;
        case Parity::Mark:
            return parityBit;
        case Parity::Space:
            return !parityBit;
        case Parity::None:
            break;
    }
    return true;
}

}  // namespace

bool FramesAgree(const LineSettings& a, const LineSettings& b) {
    if (a.dataBits != b.dataBits || a.parity != b.parity)
        return false;
    uint64_t ra = a.baudRate, rb = b.baudRate;
    uint64_t diff = ra > rb ? ra - rb : rb - ra;
    // The tolerance is 2 % of b's rate: with b at 9600, any a from 9408 to 9792 agrees.
    return diff * 100 <= 2 * rb;
}

uint64_t CharacterTimeNs(const LineSettings& s) {
    // A zero rate counts as 1, so the division never divides by zero.
    uint64_t baud = s.baudRate == 0 ? 1 : s.baudRate;
    return BitsPerCharacter(s) * kNsPerSecond / baud;
}

Heard ReceiveCharacter(uint8_t sent, const LineSettings& sender, const LineSettings& receiver) {
    Heard heard;
    const uint64_t senderBaud = sender.baudRate == 0 ? 1 : sender.baudRate;
    const uint64_t receiverBaud = receiver.baudRate == 0 ? 1 : receiver.baudRate;
    const unsigned stopIndex = 1u + receiver.dataBits + ParityBits(receiver);
    // The receiver has its verdict in the middle of its first stop bit.
    const uint64_t verdictNs = (2 * stopIndex + 1) * kNsPerSecond / (2 * receiverBaud);
    heard.durationNs = std::max(CharacterTimeNs(sender), verdictNs);

    if (FramesAgree(sender, receiver)) {
        heard.kind = Reception::Clean;
        heard.value = static_cast<uint8_t>(sent & ((1u << receiver.dataBits) - 1));
        return heard;
    }
    // Sample k of the receiver falls at (k + 1/2) receiver bits after the start edge, which is
    // in sender bit floor((2k + 1) * senderBaud / (2 * receiverBaud)).
    auto sample = [&](unsigned k) {
        // Example with the sender at 19200 and the receiver at 9600: sample 0 reads sender bit 1,
        // the first data bit. A character with bit 0 set therefore shows no start bit.
        return SenderLevel(sent, sender, (2ull * k + 1) * senderBaud / (2 * receiverBaud));
    };
    if (sample(0)) {
        heard.kind = Reception::NoStartBit;
        return heard;
    }
    unsigned data = 0;
    for (unsigned i = 0; i < receiver.dataBits; ++i)
        data |= (sample(1 + i) ? 1u : 0u) << i;
    if (!sample(stopIndex)) {
        heard.kind = Reception::FramingError;
        return heard;
    }
    if (receiver.parity != Parity::None &&
        !ParityHolds(data, sample(1 + receiver.dataBits), receiver.parity)) {
        heard.kind = Reception::ParityError;
        return heard;
    }
    heard.value = static_cast<uint8_t>(data);
    heard.kind = heard.value == sent ? Reception::FramingError : Reception::Garbled;
    return heard;
}

std::string FormatSettings(const LineSettings& s) {
    static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
    std::string text = std::to_string(s.baudRate);
    text += '-';
    // The modulo keeps both lookups within range whatever the fields hold.
    text += static_cast<char>('0' + s.dataBits % 10);
    text += kParity[static_cast<unsigned>(s.parity) % 5];
    text += s.stopBits == StopBits::Two ? '2' : '1';
    return text;
}

const char* ReceptionName(Reception kind) {
    switch (kind) {
        case Reception::Clean:
            return "clean";
        case Reception::Garbled:
            return "garbled";
        case Reception::NoStartBit:
            return "no-start-bit";
        case Reception::FramingError:
            return "framing-error";
        case Reception::ParityError:
            return "parity-error";
    }
    return "?";
}

}  // namespace kestrune::sim
