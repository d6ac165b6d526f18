#include "bootloader/pic/PicBootProtocol.h"

#include <algorithm>

namespace kestrune {

bool PicBootProtocol::SendStart() {
    ++startsSent_;
    // One write: the six characters leave back to back, as single writes would on the line.
    return port_.Write(reinterpret_cast<const uint8_t*>(kStart), sizeof kStart - 1) == 1;
}

bool PicBootProtocol::SendLine(const std::string& line) {
    // The record as one write, up to its line end: each character still takes its time on the
    // line, and nothing waits between them.
    const size_t n = std::min({line.size(), kHexMaxLineLength, line.find_first_of("\r\n")});
    return n == 0 || port_.Write(reinterpret_cast<const uint8_t*>(line.data()), n) == 1;
}

bool PicBootProtocol::Flush() {
    ++fillsSent_;
    const std::string fill(kFillLength, kFillCharacter);
    if (port_.Write(reinterpret_cast<const uint8_t*>(fill.data()), fill.size()) != 1)
        return false;
    // The fill's own time on the line, then what the boot loader made of it is dropped.
    const uint32_t fillMs = static_cast<uint32_t>(kFillLength * 10 * 1000 / 38400) + 1;
    clock_.SleepMs(fillMs + kFillSettleMs);
    uint8_t buffer[kReadChunk];
    size_t count = 0;
    do {
        if (!port_.Read(buffer, sizeof buffer, count))
            return false;
    } while (count > 0);
    return true;
}

int PicBootProtocol::DownloadHex(const IntelHexImage& image, const Progress& progress,
                                 bool flushFirst) {
    startsSent_ = 0;
    fillsSent_ = 0;
    pending_.clear();
    if (flushFirst && !Flush())
        return kLineFailed;
    if (!SendStart())
        return kLineFailed;
    bool started = false;
    unsigned starts = 1;  // those that met silence, and this one
    size_t next = 0;
    uint32_t lastRequest = clock_.TickMs();
    uint8_t buffer[kReadChunk];
    for (;;) {
        const uint32_t elapsed = clock_.TickMs() - lastRequest;
        if (elapsed > kRecordTimeoutMs) {
            // Silence after the start: the boot loader may have taken it into a record it was
            // receiving. Once streaming, silence ends the load.
            if (started || starts >= kStartAttempts)
                return kTimeout;
            ++starts;
            if (!Flush() || !SendStart())
                return kLineFailed;
            lastRequest = clock_.TickMs();
            continue;
        }
        port_.WaitForBytes(1, kRecordTimeoutMs + 1 - elapsed);
        if (port_.IsCancelled())
            return kLineFailed;
        size_t count = 0;
        if (!port_.Read(buffer, sizeof buffer, count))
            return kLineFailed;
        if (count == 0)
            continue;
        const uint8_t first = buffer[0];
        if (first == ':') {
            lastRequest = clock_.TickMs();
            if (next < image.lines.size()) {
                if (!SendLine(image.lines[next]))
                    return kLineFailed;
                ++next;
                if (progress)
                    progress(next);
            }
            started = true;
        } else if (first == ')') {
            pending_.assign(buffer + 1, buffer + count);
            return kOk;
        } else if (first >= '0' && first <= '9' && !started) {
            if (!SendStart())
                return kLineFailed;
        }
    }
}

bool PicBootProtocol::VerifyPicChecksum(uint16_t expected) {
    std::vector<uint8_t> answer;
    answer.swap(pending_);
    const uint32_t start = clock_.TickMs();
    uint8_t buffer[kReadChunk];
    while (answer.size() < 3) {
        const uint32_t elapsed = clock_.TickMs() - start;
        if (elapsed >= kVerifyTimeoutMs || port_.IsCancelled())
            return false;
        port_.WaitForBytes(static_cast<unsigned>(3 - answer.size()), kVerifyTimeoutMs - elapsed);
        size_t count = 0;
        if (!port_.Read(buffer, sizeof buffer, count))
            return false;
        answer.insert(answer.end(), buffer, buffer + count);
    }
    return answer.size() == 3 && answer[0] == 'V' &&
           static_cast<uint16_t>(answer[1] | answer[2] << 8) == expected;
}

}  // namespace kestrune
