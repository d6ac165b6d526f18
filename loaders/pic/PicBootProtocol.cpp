/*
 * Sends Intel HEX lines to a PIC boot loader over a serial port. DownloadHex sends the start
 * string, then sends one line each time the device asks with ':', and finishes on ')'. The bytes
 * that came with ')' are kept in pending_ for VerifyPicChecksum, so it must be called after
 * DownloadHex. VerifyPicChecksum then expects a 'V' answer carrying a 16-bit checksum.
 */
#include "loaders/pic/PicBootProtocol.h"

#include <algorithm>

namespace kestrune {

bool PicBootProtocol::SendStart() {
    ++startsSent_;
    // The start string is written one byte at a time up to its terminating NUL, and startsSent_
    // counts every attempt.
    for (size_t i = 0; kStart[i] != '\0'; ++i) {
        const auto c = static_cast<uint8_t>(kStart[i]);
        if (port_.Write(&c, 1) != 1)
            return false;
    }
    return true;
}

bool PicBootProtocol::SendLine(const std::string& line) {
    // At most kHexMaxLineLength characters are sent, stopping at CR or LF, so the line's
    // terminator is never sent.
    const size_t n = std::min(line.size(), kHexMaxLineLength);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>(line[i]);
        if (c == '\r' || c == '\n')
            break;
        if (port_.Write(&c, 1) != 1)
            return false;
    }
    return true;
}

int PicBootProtocol::DownloadHex(const IntelHexImage& image, const Progress& progress) {
    startsSent_ = 0;
    pending_.clear();
    if (!SendStart())
        return kLineFailed;
    bool started = false;
    size_t next = 0;
    uint32_t lastRequest = clock_.TickMs();
    uint8_t buffer[kReadChunk];
    for (;;) {
        // The timeout counts from the last ':' request, and unsigned subtraction keeps this right
        // across a tick wrap; each wait gets the remaining time plus one millisecond.
        const uint32_t elapsed = clock_.TickMs() - lastRequest;
        if (elapsed > kRecordTimeoutMs)
            return kTimeout;
        port_.WaitForBytes(1, kRecordTimeoutMs + 1 - elapsed);
        if (port_.IsCancelled())
            return kLineFailed;
        size_t count = 0;
        if (!port_.Read(buffer, sizeof buffer, count))
            return kLineFailed;
        if (count == 0)
            continue;
        // Only the first byte of each read decides what happens; the rest is dropped, except after
        // ')'.
        const uint8_t first = buffer[0];
        if (first == ':') {
            lastRequest = clock_.TickMs();
            // A request after the last line still restarts the timer, but nothing more is sent.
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
    // The answer starts with the bytes that followed ')' in DownloadHex.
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
    // Exactly three bytes are required: 'V' followed by the little-endian checksum, so 'V', 0x34,
    // 0x12 matches 0x1234, and more than three bytes fail.
    return answer.size() == 3 && answer[0] == 'V' &&
           static_cast<uint16_t>(answer[1] | answer[2] << 8) == expected;
}

}  // namespace kestrune
