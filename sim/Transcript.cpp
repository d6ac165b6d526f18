/*
 * Writes each transcript entry as one text line, the time first, then either a byte record
 * (direction, two-digit lowercase hex, sender settings, optional note) or free text, flushing
 * after every line.
 */
#include "sim/Transcript.h"

#include <cstdio>

namespace kestrune::sim {

void Transcript::Byte(uint64_t us, Direction direction, uint8_t sent, const LineSettings& sender,
                      const std::string& note) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", sent);
    out_ << us << ' ' << DirectionName(direction) << ' ' << hex << ' ' << FormatSettings(sender);
    if (!note.empty())
        out_ << ' ' << note;
    out_ << '\n';
    out_.flush();
}

void Transcript::Event(uint64_t us, const std::string& text) {
    out_ << us << ' ' << text << '\n';
    out_.flush();
}

}  // namespace kestrune::sim
