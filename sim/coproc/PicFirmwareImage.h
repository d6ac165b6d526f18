#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune::sim {

// An Intel HEX firmware file for the simulated coprocessor: an extended-address record, data
// records of 16 bytes from address first on, the 11-character revision text at 0x0800 (where
// the simulated boot loader looks for it) and filler bytes from seed, then the end record.
// CR LF line ends. For demonstrations, tests and benchmarks.
std::string PicFirmwareHex(const std::string& revision, uint16_t first = 0x0800,
                           size_t bytes = 2048, uint32_t seed = 1);

}  // namespace kestrune::sim
