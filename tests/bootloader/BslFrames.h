#pragma once

#include <cstdint>
#include <vector>

namespace kestrune::test {

// One boot loader frame as the host sent it.
struct BslFrame {
    uint8_t command = 0;
    uint16_t address = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;   // what follows address and length in the payload
    std::vector<uint8_t> bytes;  // the whole frame, checksum included
};

// Splits what a host wrote to a boot loader into frames: a 0x80 while idle is a sync, the next
// 0x80 starts a frame whose length is in its third byte; any other byte while idle (the probe)
// ends a sync.
inline std::vector<BslFrame> SplitBslFrames(const std::vector<uint8_t>& written) {
    std::vector<BslFrame> frames;
    bool synced = false;
    size_t i = 0;
    while (i < written.size()) {
        const uint8_t c = written[i];
        if (c != 0x80) {
            synced = false;
            ++i;
            continue;
        }
        if (!synced) {
            synced = true;
            ++i;
            continue;
        }
        if (i + 4 > written.size())
            break;
        const size_t total = 4u + written[i + 2] + 2u;
        if (i + total > written.size())
            break;
        BslFrame frame;
        frame.bytes.assign(written.begin() + static_cast<long>(i),
                           written.begin() + static_cast<long>(i + total));
        frame.command = frame.bytes[1];
        if (frame.bytes[2] >= 4) {
            frame.address = static_cast<uint16_t>(frame.bytes[4] | frame.bytes[5] << 8);
            frame.length = static_cast<uint16_t>(frame.bytes[6] | frame.bytes[7] << 8);
            frame.data.assign(frame.bytes.begin() + 8, frame.bytes.end() - 2);
        }
        frames.push_back(frame);
        synced = false;
        i += total;
    }
    return frames;
}

}  // namespace kestrune::test
