#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "link/transport/SerialTransport.h"
#include "sim/LineFaults.h"
#include "sim/LineModel.h"

namespace kestrune::sim {

// Writes what happens on a simulated line, one event a line, times in microseconds since the
// line started:
//   1042 to-device 80 9600-8N1
//   3125 to-host 90 9600-8N1
//   4000 to-device 80 9600-8N1 garbled 3f at 19200-8N1
//   4100 to-device 80 9600-8N1 framing-error at 19200-8N1
//   5000 to-host 90 9600-8N1 lost by fault
//   5000 to-host 90 9600-8N1 corrupted to 91 by fault
//   6000 break on
//   6000 dtr on
//   6000 settings 19200-8E1
// A byte is written when the receiving side has it; the settings are the sender's, the ones
// after "at" the receiver's.
class Transcript {
public:
    explicit Transcript(std::ostream& out) : out_(out) {}

    void Byte(uint64_t us, Direction direction, uint8_t sent, const LineSettings& sender,
              const std::string& note);
    void Event(uint64_t us, const std::string& text);

private:
    std::ostream& out_;
};

}  // namespace kestrune::sim
