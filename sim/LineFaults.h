#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::sim {

enum class Direction : uint8_t { ToDevice, ToHost };

const char* DirectionName(Direction d);  // "to-device", "to-host"

// Faults of the line itself, whatever the device says.
struct LineFaults {
    enum class Kind : uint8_t { Lose, Corrupt };
    // The n-th byte (counting from 1) that crosses the line in one direction is lost, or reaches
    // the other side with its bits XORed with mask.
    struct ByteFault {
        Kind kind = Kind::Lose;
        Direction direction = Direction::ToHost;
        uint64_t n = 1;
        uint8_t mask = 0x01;

        bool operator==(const ByteFault&) const = default;
    };

    // The device's answers never reach the line: it hears everything and says nothing.
    bool silent = false;
    std::vector<ByteFault> bytes;
    // After this many bytes have crossed the line (both directions together) the connection goes
    // away, once: the in-process port fails every later call until it is opened again, the
    // network server closes its client. 0 = never.
    uint64_t dropAfter = 0;

    bool operator==(const LineFaults&) const = default;
};

// Adds one fault written as text to faults:
//   "silent"
//   "lose:to-host:N", "lose:to-device:N"
//   "corrupt:to-host:N[:MASK]", "corrupt:to-device:N[:MASK]"   (MASK 1..255, 0x.. allowed)
//   "drop:N"
// Returns an error text, empty on success.
std::string ParseLineFault(const std::string& text, LineFaults& faults);

}  // namespace kestrune::sim
