/*
 * Builds an Intel HEX text for the simulated coprocessor: pseudo-random bytes from a linear
 * congruential generator fill the range from first, the revision text is written over the bytes at
 * kRevisionAddress that fall in that range, and the result is split into data records of at most
 * 16 bytes between an extended address record and the end record.
 */
#include "sim/coproc/PicFirmwareImage.h"

#include <algorithm>
#include <vector>

#include "formats/IntelHex.h"
#include "sim/coproc/PicBootLoader.h"

namespace kestrune::sim {

std::string PicFirmwareHex(const std::string& revision, uint16_t first, size_t bytes,
                           uint32_t seed) {
    // The range is cut at 0x10000 so every record address fits the 16-bit field.
    const size_t end = std::min<size_t>(size_t{first} + bytes, 0x10000);
    std::vector<uint8_t> data(end - first);
    // A seed of 0 becomes 1, so seeds 0 and 1 give the same filler.
    uint32_t state = seed == 0 ? 1 : seed;
    for (uint8_t& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    const size_t at = PicBootLoader::kRevisionAddress;
    for (size_t i = 0; i < revision.size() && i < PicBootLoader::kRevisionLength; ++i) {
        if (at + i >= first && at + i < end)
            data[at + i - first] = static_cast<uint8_t>(revision[i]);
    }
    std::string text = ":020000040000FA\r\n";
    for (size_t offset = 0; offset < data.size(); offset += 16) {
        const size_t n = std::min<size_t>(16, data.size() - offset);
        text += FormatHexDataRecord(static_cast<uint16_t>(first + offset), data.data() + offset, n);
        text += "\r\n";
    }
    text += kHexEndRecord;
    text += "\r\n";
    return text;
}

}  // namespace kestrune::sim
