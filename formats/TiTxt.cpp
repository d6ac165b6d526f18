/*
 * Reads TI-TXT firmware text into a list of address, data and end lines, and writes memory
 * segments back out as TI-TXT. ParseTiTxt takes the content one LF-ended line at a time, splits
 * each line into blank-separated tokens with Tokens and turns the tokens into numbers with
 * ParseHex. It stops at the first fault, with At putting the line number in front of the message,
 * or at the "q" line. LoadTiTxtFile reads the file with ReadRegularFile before parsing it.
 */
#include "formats/TiTxt.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

// The limit applies to the line with its LF removed but any CR kept, so a CR LF line holds at most
// 125 visible characters.
constexpr size_t kMaxLineLength = 126;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// CR counts as a blank, so the CR of a CR LF end never becomes part of a token.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Parses 1 to maxDigits hexadecimal digits; false for anything else.
bool ParseHex(const std::string& token, size_t maxDigits, unsigned& value) {
    // An empty token, as a lone "@" leaves, fails here. The digit limit keeps addresses (4 digits)
    // within 16 bits and bytes (2 digits) within 8 bits, so the callers' casts lose nothing.
    if (token.empty() || token.size() > maxDigits)
        return false;
    value = 0;
    for (char c : token) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// A line that is empty or all blanks gives no tokens, and the parser then skips it.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

std::string At(size_t lineNumber, const std::string& what) {
    return "line " + std::to_string(lineNumber) + ": " + what;
}

}  // namespace

int ParseTiTxt(const std::string& content, TiTxtImage& image, std::string& error) {
    // The image is reset first, so a failed parse keeps only the lines accepted before the fault,
    // or none when the fault is data after "q".
    image = TiTxtImage{};
    image.fileSize = content.size();
    if (content.empty()) {
        error = "the file is empty";
        return kTiTxtMalformed;
    }
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) {
        error = At(1, "the file begins with a UTF-8 byte order mark; TI-TXT is plain text");
        return kTiTxtMalformed;
    }
    bool haveAddress = false;
    size_t pos = 0;
    size_t lineNumber = 0;
    while (pos < content.size()) {
        // The last line need not end in LF; next then points at the end of the content, which ends
        // the loop.
        size_t end = content.find('\n', pos);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(pos, end - pos);
        ++lineNumber;
        pos = next;
        const size_t cr = line.find('\r');
        // A CR anywhere but in last place means a line was ended by CR alone; a single trailing CR
        // belongs to a CR LF end.
        if (cr != std::string::npos && cr + 1 < line.size()) {
            error = At(lineNumber, "a line ends in CR alone; TI-TXT lines end in LF or CR LF");
            return kTiTxtMalformed;
        }
        if (line.size() > kMaxLineLength) {
            error = At(lineNumber, "line longer than 126 characters");
            return kTiTxtMalformed;
        }
        const std::vector<std::string> tokens = Tokens(line);
        if (tokens.empty())
            continue;
        TiTxtLine parsed;
        parsed.endOffset = next;
        parsed.lineNumber = lineNumber;
        // Any first token that begins with q or Q ends the file, whatever else is on the line.
        if (tokens[0][0] == 'q' || tokens[0][0] == 'Q') {
            parsed.kind = TiTxtLine::Kind::End;
            image.lines.push_back(std::move(parsed));
            // Nothing may follow the end: two files joined would lose the second silently.
            for (size_t at = pos; at < content.size(); ++at) {
                if (!IsBlank(content[at]) && content[at] != '\n') {
                    const size_t after = lineNumber +
                                         static_cast<size_t>(std::count(
                                             content.begin() + static_cast<long>(pos),
                                             content.begin() + static_cast<long>(at), '\n')) +
                                         1;
                    error = At(after, "data after the final \"q\" line (two files joined?)");
                    image.lines.clear();
                    return kTiTxtMalformed;
                }
            }
            return kTiTxtOk;
        }
        if (tokens[0][0] == '@') {
            unsigned address = 0;
            // The "@" and its digits must form one token, so "@ 1000" gives two tokens and is
            // refused.
            if (tokens.size() != 1 || !ParseHex(tokens[0].substr(1), 4, address)) {
                error = At(lineNumber, "bad address line \"" + line + "\"");
                return kTiTxtMalformed;
            }
            parsed.kind = TiTxtLine::Kind::Address;
            parsed.address = static_cast<uint16_t>(address);
            haveAddress = true;
            image.lines.push_back(std::move(parsed));
            continue;
        }
        if (!haveAddress) {
            error = At(lineNumber, "data before the first address line");
            return kTiTxtMalformed;
        }
        parsed.kind = TiTxtLine::Kind::Data;
        for (const std::string& token : tokens) {
            unsigned value = 0;
            if (!ParseHex(token, 2, value)) {
                error = At(lineNumber, "bad data byte \"" + token + "\"");
                return kTiTxtMalformed;
            }
            parsed.bytes.push_back(static_cast<uint8_t>(value));
        }
        image.lines.push_back(std::move(parsed));
    }
    error = "the file ends without its \"q\" line (truncated)";
    return kTiTxtMalformed;
}

int LoadTiTxtFile(const std::string& path, TiTxtImage& image, std::string& error) {
    std::string content;
    // A read failure keeps the message ReadRegularFile wrote; only parse messages get the path in
    // front.
    if (!ReadRegularFile(path, kMaxTiTxtFileSize, content, error))
        return kTiTxtCannotOpen;
    const int result = ParseTiTxt(content, image, error);
    if (result != kTiTxtOk)
        error = path + ": " + error;
    return result;
}

std::string FormatTiTxt(const std::vector<MemorySegment>& segments, size_t lineLength) {
    if (lineLength == 0)
        lineLength = 16;
    std::string text;
    // Eight characters hold the longest piece written, "@FFFF" or "FF ", with its terminating
    // null.
    char buffer[8];
    for (const MemorySegment& segment : segments) {
        std::snprintf(buffer, sizeof buffer, "@%04X", segment.address);
        text += buffer;
        text += "\r\n";
        // Bytes are cut into lines of lineLength: 20 bytes at 16 per line give a line of 16 and a
        // line of 4. A segment with no bytes yields only its address line.
        for (size_t i = 0; i < segment.bytes.size(); i += lineLength) {
            const size_t end = std::min(segment.bytes.size(), i + lineLength);
            for (size_t j = i; j < end; ++j) {
                std::snprintf(buffer, sizeof buffer, j + 1 < end ? "%02X " : "%02X",
                              segment.bytes[j]);
                text += buffer;
            }
            text += "\r\n";
        }
    }
    text += "q\r\n";
    return text;
}

}  // namespace kestrune
