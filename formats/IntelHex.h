#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// A coprocessor firmware file in Intel HEX form, checked whole before any of it is sent. One
// record per line, upper-case hexadecimal digits:
//   :NNAAAATT<data>CC    byte count, address (high byte first), record type, NN data bytes,
//                        checksum
// Only data records (type 00) are checked and used: the low byte of the sum of all their bytes
// including the checksum must be 0, and the line must hold exactly as many digits as its count
// says. Records of other types (01 end of file, 04 extended address, ...) are passed on as they
// stand. Lines end in CR LF or LF.
struct IntelHexImage {
    // The lines as they are sent, without their line ends.
    std::vector<std::string> lines;
    // The sum the coprocessor reports after a load: the 16-bit wrapping sum of the data bytes
    // whose address lies in kProgramFirst..kProgramLast, less the last two such bytes of the
    // file.
    uint16_t programSum = 0;
    // Data bytes in all data records.
    size_t dataBytes = 0;

    size_t LineCount() const { return lines.size(); }
};

enum IntelHexResult : int {
    kHexOk = 0,
    kHexCannotOpen = 1,    // missing, not a regular file, too large, or unreadable
    kHexUnrecognized = 5,  // a line that does not start with ":"
    kHexBadRecord = 6,     // a data record with a bad digit, length or checksum
};

inline constexpr uint16_t kHexProgramFirst = 0x0800;
inline constexpr uint16_t kHexProgramLast = 0x7FFF;
// The coprocessor's boot loader takes at most this many characters of a line.
inline constexpr size_t kHexMaxLineLength = 80;
// Files larger than this are refused unread.
inline constexpr size_t kHexMaxFileSize = 4u << 20;

// Checks the text of a file. On failure badLine is the 1-based number of the first bad line
// and error says what is wrong with it ("line 7: bad checksum").
int ParseIntelHex(const std::string& content, IntelHexImage& image, size_t& badLine,
                  std::string& error);
// Reads and checks a regular file of at most kHexMaxFileSize bytes.
int LoadIntelHexFile(const std::string& path, IntelHexImage& image, size_t& badLine,
                     std::string& error);

// One data record line (type 00) for address and bytes, without a line end.
std::string FormatHexDataRecord(uint16_t address, const uint8_t* bytes, size_t count);
// The end-of-file record ":00000001FF".
inline constexpr const char* kHexEndRecord = ":00000001FF";

}  // namespace kestrune
