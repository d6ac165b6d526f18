#include "link/transport/RegularFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kestrune {

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content,
                     std::string& error) {
    std::error_code ec;
    // Looked at before opening: opening a FIFO would wait for a writer.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "cannot open " + path + ": no such file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = path + " is not a regular file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    // Read at most one byte more than allowed: a file that grows meanwhile is still caught.
    content.assign(maxBytes + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    content.resize(static_cast<size_t>(file.gcount()));
    if (content.size() > maxBytes) {
        error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    return true;
}

}  // namespace kestrune
