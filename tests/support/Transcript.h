#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::test {

// The to-device bytes of a simulated line's transcript ("TIME DIRECTION HEX" a line), in order.
inline std::vector<uint8_t> ToDeviceBytes(const std::string& transcript) {
    std::vector<uint8_t> bytes;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, direction, hex;
        if (fields >> time >> direction >> hex && direction == "to-device")
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return bytes;
}

}  // namespace kestrune::test
