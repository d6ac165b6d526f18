#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : uint8_t { One, Two };

// Character format and rate of a serial line.
struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t dataBits = 8;  // 5 to 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
};

// Bits one character occupies on the wire: start bit, data bits, parity bit, stop bits.
inline unsigned BitsPerCharacter(const LineSettings& s) {
    return 1u + s.dataBits + (s.parity == Parity::None ? 0u : 1u) +
           (s.stopBits == StopBits::Two ? 2u : 1u);
}

// One open serial line: an OS serial port, a network serial port or a simulated device.
// Every implementation is opened by the factory (TransportFactory.h) and is open from its
// construction until Close(). Reads never block; the only blocking calls are Write (until the
// bytes are handed over) and WaitForInput (up to its time-out).
class SerialTransport {
public:
    virtual ~SerialTransport() = default;

    // The name the transport was opened with.
    virtual const std::string& Name() const = 0;
    virtual bool IsOpen() const = 0;
    // Releases the line; safe to call twice. Every other call on a closed transport fails
    // or reports nothing queued.
    virtual void Close() = 0;

    // Applies rate and character format; false when the line refuses them.
    virtual bool Configure(const LineSettings& settings) = 0;
    virtual LineSettings Settings() const = 0;

    // Hands all count bytes to the line; false when the line failed.
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    // Moves up to capacity queued bytes into buffer without waiting. count receives the number
    // moved (0 is a normal result). False only when the line failed.
    virtual bool Read(uint8_t* buffer, size_t capacity, size_t& count) = 0;
    // Number of received bytes waiting to be read.
    virtual size_t QueuedInput() = 0;
    // Blocks until at least count bytes are queued or timeoutMs has passed; returns the number
    // queued then. Uses no processor while it waits.
    virtual size_t WaitForInput(size_t count, uint32_t timeoutMs) = 0;
    // Discards what is waiting in the chosen directions.
    virtual void Purge(bool transmit, bool receive) = 0;

    // Line control. A line that has no such control (a pseudo-terminal has no DTR or RTS)
    // accepts the call and reports success; false means the line failed.
    virtual bool SetBreak(bool on) = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
};

}  // namespace kestrune
