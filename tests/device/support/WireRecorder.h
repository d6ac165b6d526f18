#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "link/transport/SerialTransport.h"
#include "link/transport/TransportFactory.h"

namespace kestrune::test {

// What the program did on its serial line, seen from the program's side: every write with the
// line settings in force, and every break. Shared by all transports a WireRecorder opened, so a
// line handed from one link to another is recorded as one.
struct WireLog {
    struct Write {
        std::vector<uint8_t> bytes;
        LineSettings settings;
    };
    std::vector<Write> writes;
    std::vector<int> breaks;               // 1 on, 0 off, in order
    std::vector<LineSettings> configures;  // every Configure, in order

    // Faults injected on the program's side of the line. A spoiled request frame leaves with a
    // wrong checksum, so the device drops it and stays silent: the exchange fails.
    struct Spoil {
        uint8_t code;
        int occurrence;  // 1 = the first frame of that code from now on
    };
    void SpoilFrame(uint8_t code, int occurrence) { spoils.push_back({code, occurrence}); }
    // Swallows the next write that starts with prefix (it never reaches the line).
    void SwallowWrite(std::vector<uint8_t> prefix) { swallows.push_back(std::move(prefix)); }
    // The request frame of that code reaches the device, but its answer is lost: everything
    // received after it is dropped until the program writes again.
    void LoseAnswerTo(uint8_t code, int occurrence) { lostAnswers.push_back({code, occurrence}); }
    std::vector<Spoil> spoils;
    std::vector<Spoil> lostAnswers;
    std::vector<std::vector<uint8_t>> swallows;

    // All bytes written, in order.
    std::vector<uint8_t> AllBytes() const;
    size_t ByteCount() const { return AllBytes().size(); }
    // Whether the bytes written since byte index from contain sequence.
    bool Contains(const std::vector<uint8_t>& sequence, size_t from = 0) const;
    // The framed requests (0x5A, code, length, payload, checksum) written since byte index
    // from, recognised in the stream between pings.
    struct Frame {
        uint8_t code;
        std::vector<uint8_t> payload;
    };
    std::vector<Frame> Frames(size_t from = 0) const;
    std::vector<uint8_t> Codes(size_t from = 0) const;
};

// Opens ports as the transport factory does and records what is done on them.
TransportOpener RecordingOpener(std::shared_ptr<WireLog> log);

}  // namespace kestrune::test
