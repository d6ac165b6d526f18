/*
 * Writes and reads radio .cfg files. The file text is the image's hex dump with its character
 * column, followed by the system text. Reading first checks the file's type and size, then parses
 * the fixed-layout dump back into bytes.
 */
#include "radio/RadioConfigFile.h"

#include <system_error>

#include "link/transport/RegularFile.h"

namespace kestrune::radio {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A 55-byte header line plus sixteen 73-byte dump lines make up the radio part: 55 + 16 * 73 =
// 1223.
constexpr size_t kHeaderSize = 55;
constexpr size_t kLineSize = 73;

}  // namespace

std::string FormatConfigFile(const RadioBytes& image, const std::string& systemText) {
    return RadioImage::Format(image, true) + systemText;
}

bool ParseConfigText(const std::string& text, ConfigFileContents& contents) {
    if (text.size() < kRadioPartSize)
        return false;
    // Every line of the radio part, header included, must end in CR LF at its fixed place, so
    // dumps with other widths or line ends are rejected.
    if (text.compare(kHeaderSize - 2, 2, "\r\n") != 0)
        return false;
    for (size_t row = 0; row < 16; ++row) {
        if (text.compare(kHeaderSize + kLineSize * (row + 1) - 2, 2, "\r\n") != 0)
            return false;
    }
    RadioBytes image{};
    for (size_t i = 0; i < image.size(); ++i) {
        size_t at = HexOffsetOf(i);
        if (HexDigit(text[at]) < 0)
            return false;
        unsigned value = 0;
        // Digits are read up to the next non-hex character or the end of the radio part, masked to
        // 16 bits as they go; "1A3" gives 0x1A3, stored as 0xA3.
        for (; at < kRadioPartSize && HexDigit(text[at]) >= 0; ++at)
            value = (value * 16 + static_cast<unsigned>(HexDigit(text[at]))) & 0xFFFFu;
        image[i] = static_cast<uint8_t>(value & 0xFF);
    }
    contents.image = image;
    contents.systemText = text.substr(kRadioPartSize);
    return true;
}

ConfigFileRead ReadConfigFile(const std::filesystem::path& path) {
    ConfigFileRead result;
    std::string text;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status error is left for ReadRegularFile to report, so a missing path becomes CannotOpen.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        result.problem = FileProblem::NotRegular;
        result.detail = "not a regular file";
        return result;
    }
    if (!ReadRegularFile(path.string(), kMaxConfigFileSize, text, result.detail)) {
        // The size is tested only after the read failed, from the status and file size, to tell
        // TooLarge from CannotOpen.
        const bool tooLarge = std::filesystem::is_regular_file(status) &&
                              std::filesystem::file_size(path, ec) > kMaxConfigFileSize && !ec;
        result.problem = tooLarge ? FileProblem::TooLarge : FileProblem::CannotOpen;
        return result;
    }
    if (!ParseConfigText(text, result.contents)) {
        result.problem = FileProblem::NotConfig;
        result.detail =
            text.size() < kRadioPartSize
                ? "shorter than the " + std::to_string(kRadioPartSize) + "-byte radio part"
                : "the radio part is not a radio image dump";
    }
    return result;
}

}  // namespace kestrune::radio
