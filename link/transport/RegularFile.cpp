#include "link/transport/RegularFile.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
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

bool WriteRegularFile(const std::string& path, const std::string& content, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The link itself is looked at: a rename would replace a link, and writing through it
    // would change a file elsewhere.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        error = path + " is not a regular file";
        return false;
    }
    static std::atomic<unsigned> counter{0};
    fs::path temporary = path;
    temporary += ".partial-" + std::to_string(++counter);
    fs::remove(temporary, ec);  // a leftover of an earlier run
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temporary.string();
            return false;
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace kestrune
