#include "radio/RadioConfigFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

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

constexpr size_t kHeaderSize = 55;
constexpr size_t kLineSize = 73;

}  // namespace

std::string FormatConfigFile(const RadioBytes& image, const std::string& systemText) {
    return RadioImage::Format(image, true) + systemText;
}

bool ParseConfigText(const std::string& text, ConfigFileContents& contents) {
    if (text.size() < kRadioPartSize)
        return false;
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
        for (; at < kRadioPartSize && HexDigit(text[at]) >= 0; ++at)
            value = (value * 16 + static_cast<unsigned>(HexDigit(text[at]))) & 0xFFFFu;
        image[i] = static_cast<uint8_t>(value & 0xFF);
    }
    contents.image = image;
    contents.systemText = text.substr(kRadioPartSize);
    return true;
}

bool ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize, std::string& text,
                   std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "cannot open the file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    // Read at most one byte more than allowed, so a file that grows meanwhile is still caught.
    std::string data;
    char buffer[4096];
    while (in && data.size() <= maxSize) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        error = "the file could not be read";
        return false;
    }
    if (data.size() > maxSize) {
        error = "the file is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    text = std::move(data);
    return true;
}

ConfigFileRead ReadConfigFile(const std::filesystem::path& path) {
    ConfigFileRead result;
    std::string text;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        result.problem = FileProblem::NotRegular;
        result.detail = "not a regular file";
        return result;
    }
    if (!ReadWholeFile(path, kMaxConfigFileSize, text, result.detail)) {
        result.problem = result.detail.rfind("the file is larger", 0) == 0
                             ? FileProblem::TooLarge
                             : FileProblem::CannotOpen;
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

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text,
                    std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    temporary += ".partial-" + std::to_string(++counter);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
            return false;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace kestrune::radio
