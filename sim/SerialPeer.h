#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "link/transport/SerialTransport.h"

namespace kestrune::sim {

// Where a simulated part's answer goes: the bytes leave on the line one after another, paced at
// the line's character time, the first no earlier than notBeforeUs.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) = 0;
};

// A part of the simulated device that listens on a UART and may answer: the microcontroller,
// the radio in its command mode, the I/O coprocessor, a boot loader. The line model decides
// what the part hears: characters sent at another rate or format than UartSettings() arrive
// garbled or not at all.
class SerialPeer {
public:
    virtual ~SerialPeer() = default;

    // The rate and character format the part's UART runs at.
    virtual LineSettings UartSettings() const = 0;
    // One character, fully received at atUs.
    virtual void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) = 0;
    // The line entered (on) or left a break condition at atUs.
    virtual void OnBreak(bool on, uint64_t atUs, ByteSink& out) {
        (void)on;
        (void)atUs;
        (void)out;
    }
    // Lets a part act on the passage of time (a time-out, a busy flag that clears). Called with
    // non-decreasing times before every character and whenever the line looks at the clock.
    virtual void AdvanceTo(uint64_t nowUs, ByteSink& out) {
        (void)nowUs;
        (void)out;
    }
    // The host changed DTR or RTS at atUs (true = asserted). A boot loader's reset and test
    // inputs hang on these lines.
    virtual void OnModemLines(bool dtr, bool rts, uint64_t atUs, ByteSink& out) {
        (void)dtr;
        (void)rts;
        (void)atUs;
        (void)out;
    }
    // The next moment the part wants to act on its own (an answer after a delay, the end of a
    // restart), so that the line calls AdvanceTo then even when nothing else happens. A part
    // that only ever answers what it hears keeps the default: never.
    virtual uint64_t NextWakeUs() const { return kNever; }

    static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
};

}  // namespace kestrune::sim
