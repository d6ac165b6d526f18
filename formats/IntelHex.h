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
// Every record must be sound: the low byte of the sum of all its bytes including the checksum
// is 0, the line holds exactly as many digits as its count says and at most 80 characters (all
// the coprocessor's boot loader takes), and its type is one Intel HEX defines (00 data, 01 end
// of file, 02 and 04 extended address, 03 and 05 start address) with the length that type has.
// The file ends with its end record; only blank lines may follow it. Its data must hold a
// program for the coprocessor (bytes in kHexProgramFirst..kHexProgramLast) and no address may
// be given twice: the coprocessor keeps one value per address, and its checksum is that of its
// memory. Lines end in CR LF or LF; a UTF-8 byte order mark before the first record is passed
// over.
struct IntelHexImage {
    // The records as they are sent, without their line ends, the end record last.
    std::vector<std::string> lines;
    // The sum the coprocessor reports after a load: the 16-bit wrapping sum of the data bytes
    // whose address lies in kHexProgramFirst..kHexProgramLast, less the last two such bytes of
    // the file.
    uint16_t programSum = 0;
    // Data bytes in all data records, and those among them in the program range.
    size_t dataBytes = 0;
    size_t programBytes = 0;
    // The firmware's revision text ("7730617-006"): the kHexRevisionLength characters at
    // kHexRevisionAddress, empty when the file does not give all of them.
    std::string revisionText;

    size_t LineCount() const { return lines.size(); }
};

enum IntelHexResult : int {
    kHexOk = 0,
    kHexCannotOpen = 1,    // missing, not a regular file, too large, or unreadable
    kHexUnrecognized = 5,  // a line that does not start with ":"
    kHexBadRecord = 6,     // a record with a bad digit, length, type or checksum
    kHexNoEnd = 7,         // empty, or no end record (a truncated file)
    kHexAfterEnd = 8,      // records after the end record (two files joined?)
    kHexNoProgram = 9,     // no data in the program range
    kHexOverlap = 10,      // an address given twice
};

inline constexpr uint16_t kHexProgramFirst = 0x0800;
inline constexpr uint16_t kHexProgramLast = 0x7FFF;
// Where a firmware keeps its revision text, as the coprocessor reports it.
inline constexpr uint16_t kHexRevisionAddress = 0x0800;
inline constexpr size_t kHexRevisionLength = 11;
// The coprocessor's boot loader takes at most this many characters of a line.
inline constexpr size_t kHexMaxLineLength = 80;
// Files larger than this are refused unread.
inline constexpr size_t kHexMaxFileSize = 4u << 20;

// Checks the text of a file. On failure badLine is the 1-based number of the line at fault (0
// when the fault is the file's as a whole) and error says what is wrong ("line 7: bad
// checksum").
int ParseIntelHex(const std::string& content, IntelHexImage& image, size_t& badLine,
                  std::string& error);
// Reads and checks a regular file of at most kHexMaxFileSize bytes.
int LoadIntelHexFile(const std::string& path, IntelHexImage& image, size_t& badLine,
                     std::string& error);

// One data record line (type 00) for address and bytes, without a line end.
std::string FormatHexDataRecord(uint16_t address, const uint8_t* bytes, size_t count);
// One record of any type, without a line end.
std::string FormatHexRecord(uint8_t type, uint16_t address, const uint8_t* bytes, size_t count);
// The end-of-file record ":00000001FF".
inline constexpr const char* kHexEndRecord = ":00000001FF";

}  // namespace kestrune
