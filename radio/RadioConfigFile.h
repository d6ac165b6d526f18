#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "device/RadioImage.h"

namespace kestrune::radio {

// A radio configuration file (.cfg): the hex dump of the radio image with its character column
// (exactly 1223 bytes, CR LF line ends), then the system settings text of the device's family.
inline constexpr size_t kRadioPartSize = 1223;
// No .cfg file is anywhere near this; a bigger file is not read.
inline constexpr size_t kMaxConfigFileSize = 64 * 1024;

// The whole file text for an image and a system settings text.
std::string FormatConfigFile(const RadioBytes& image, const std::string& systemText);

// Where the two hex digits of image byte i stand in the file.
constexpr size_t HexOffsetOf(size_t i) {
    return 55 + 73 * (i / 16) + 6 + 3 * (i % 16);
}

struct ConfigFileContents {
    RadioBytes image{};
    std::string systemText;
};

// Reads the radio part of a file's text: for each byte the hex number at its place (up to the
// next non-hex character), low 8 bits. False when the text is shorter than the radio part, a
// byte's place holds no hex digit or a line of the dump does not end in CR LF.
bool ParseConfigText(const std::string& text, ConfigFileContents& contents);

enum class FileProblem : uint8_t {
    None,
    CannotOpen,  // missing, unreadable
    NotRegular,  // a folder, a device, a pipe
    TooLarge,    // over kMaxConfigFileSize
    NotConfig,   // too short, or the radio part is not a hex dump
};

struct ConfigFileRead {
    FileProblem problem = FileProblem::None;
    std::string detail;  // what went wrong, for people
    ConfigFileContents contents;
};

// Opens path as a regular file of at most kMaxConfigFileSize bytes and parses it.
ConfigFileRead ReadConfigFile(const std::filesystem::path& path);

}  // namespace kestrune::radio
