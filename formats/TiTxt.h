#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// One meaningful line of a TI-TXT firmware file.
struct TiTxtLine {
    enum class Kind : uint8_t { Address, Data, End };
    Kind kind = Kind::Data;
    uint16_t address = 0;        // Address lines: the new block address
    std::vector<uint8_t> bytes;  // Data lines: the line's bytes
    size_t endOffset = 0;        // file position just after the line (for progress)
    size_t lineNumber = 0;       // 1-based, for messages
};

// A whole TI-TXT file, checked before anything of it reaches a target:
//   @ADDR          a new block address, 1 to 4 hexadecimal digits
//   XX XX XX ...   data bytes, each 1 or 2 hexadecimal digits, separated by blanks
//   q              end of the file
// Lines end in LF or CR LF; blank lines are skipped. A file is refused when it is empty, has
// data before the first address line, a malformed token, a line longer than 126 characters,
// no "q" line (a truncated file), anything but blanks after the "q" line (two files joined),
// a byte order mark or lines ended by CR alone.
struct TiTxtImage {
    std::vector<TiTxtLine> lines;  // ends with the End line
    size_t fileSize = 0;
};

enum TiTxtResult : int {
    kTiTxtOk = 0,
    kTiTxtMalformed = 1,  // empty, corrupt or truncated
    kTiTxtCannotOpen = 96,
};

// Parses the text of a file; on failure error says what and where ("line 7: ...").
int ParseTiTxt(const std::string& content, TiTxtImage& image, std::string& error);
// Largest TI-TXT file read: 64 KB of data written out with addresses and line ends is far less.
inline constexpr size_t kMaxTiTxtFileSize = 1 << 20;
// Reads and parses a file: 0, 96 when it cannot be opened (or is no regular file, or is larger
// than kMaxTiTxtFileSize), 1 when it is empty or malformed.
int LoadTiTxtFile(const std::string& path, TiTxtImage& image, std::string& error);

// A contiguous run of bytes at an address, for writing TI-TXT files.
struct MemorySegment {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// TI-TXT text of the segments with lineLength bytes per line, CR LF line ends and the final
// "q" line, as the usual tools write it.
std::string FormatTiTxt(const std::vector<MemorySegment>& segments, size_t lineLength = 16);

}  // namespace kestrune
