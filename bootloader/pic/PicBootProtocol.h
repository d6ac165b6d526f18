#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/IntelHex.h"
#include "link/maintport/MSP_Protocol.h"
#include "link/transport/Clock.h"

namespace kestrune {

// The I/O coprocessor's boot loader protocol, spoken through the device's pass-through at
// 38400 baud:
//   host: "W" "B" "L" "D" "R" "0"          start (sent again when a digit comes back first)
//   coprocessor: ":"                        send the next record
//   host: the record's characters, without its line end
//   coprocessor: ")"                        programming finished (after the end record)
//   coprocessor: "V" sum-low sum-high       the program checksum
// The records come from a file checked whole beforehand (IntelHex.h). A boot loader that a cut
// load left behind may still hold the start of a record: the host first fills it up (flush) so
// that the boot loader drops it, and a start that stays unanswered for the record time goes
// again, after such a fill, up to kStartAttempts times.
class PicBootProtocol {
public:
    static constexpr const char kStart[] = "WBLDR0";
    static constexpr uint32_t kRecordTimeoutMs = 4000;
    static constexpr uint32_t kVerifyTimeoutMs = 3000;
    static constexpr size_t kReadChunk = 80;
    static constexpr unsigned kStartAttempts = 3;
    // The fill: enough characters to complete the longest record the boot loader takes. They
    // are no hexadecimal digit and no "W", so a boot loader waiting for the start ignores them
    // and a record they complete fails its checksum.
    static constexpr char kFillCharacter = 'X';
    static constexpr size_t kFillLength = kHexMaxLineLength;
    // After the fill: the boot loader's answers to it (a digit, a ":") are let in and dropped.
    static constexpr uint32_t kFillSettleMs = 100;

    enum Result : int {
        kOk = 0,
        kTimeout = 7,      // no ":" or ")" for 4 s
        kLineFailed = 20,  // the port failed or the sequence was cancelled
    };

    // progress(linesSent) after every record request answered.
    using Progress = std::function<void(size_t linesSent)>;

    PicBootProtocol(MSP_Protocol& port, Clock& clock) : port_(port), clock_(clock) {}

    // Streams image, one record per ":" request, until the coprocessor answers ")". flushFirst:
    // the boot loader may hold part of a record from a load that was cut off.
    int DownloadHex(const IntelHexImage& image, const Progress& progress = {},
                    bool flushFirst = false);
    // True when the coprocessor's answer is exactly "V" and expected, least significant byte
    // first, within 3 s.
    bool VerifyPicChecksum(uint16_t expected);

    // Start sequences sent during the last download (1 unless a digit or silence asked for
    // another), and the fills sent.
    unsigned StartsSent() const { return startsSent_; }
    unsigned FillsSent() const { return fillsSent_; }

private:
    bool SendStart();
    bool SendLine(const std::string& line);
    bool Flush();

    MSP_Protocol& port_;
    Clock& clock_;
    unsigned startsSent_ = 0;
    unsigned fillsSent_ = 0;
    // What arrived behind the ")" in the same read: the beginning of the checksum answer.
    std::vector<uint8_t> pending_;
};

}  // namespace kestrune
