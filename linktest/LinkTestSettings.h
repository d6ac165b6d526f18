#pragma once

#include <string>

#include "link/transport/SerialTransport.h"

namespace kestrune {

// One end of the pattern test: the port's name and the line settings of its group's lists.
struct PortChoice {
    std::string name;
    LineSettings settings;
};

// The line settings a group's lists stand for: the baud list index is a baud code (1200 ...
// 115200), data bits index 0 is 7 and any other 8, parity index 0 None, 1 Even, 2 Odd, stop
// bits index 0 one and 1 two. An index outside its list is taken as the list's default (baud
// 9600, 8 data bits, no parity, one stop bit).
LineSettings LineSettingsFromLists(int baudIndex, int dataBitsIndex, int parityIndex,
                                   int stopBitsIndex);

// The three numbers of a run as the edits give them, and the text each edit shows afterwards.
struct LinkTestNumbers {
    int delayMs = 0;        // pause after each pattern; negative becomes 0
    int patternBytes = 4;   // limited to 4..256
    long patternCount = 0;  // 0 sends without end; negative becomes 1
    std::string delayText;  // the values written back to the edits
    std::string bytesText;
    std::string countText;
};

// Reads the edits as a dialog reads a number: an optional sign and decimal digits, and 0 for an
// empty or unreadable edit.
LinkTestNumbers ReadLinkTestEdits(const std::string& delay, const std::string& patternBytes,
                                  const std::string& patternCount);

}  // namespace kestrune
