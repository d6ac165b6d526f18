#include "link/transport/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace {

namespace fs = std::filesystem;

// A name beside target that nothing else uses: the folder's own entry is created exclusively.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long process = static_cast<unsigned long>(::_getpid());
#else
    const unsigned long process = static_cast<unsigned long>(::getpid());
#endif
    return target + ".saving-" + std::to_string(process) + "-" + std::to_string(++counter);
}

#ifndef _WIN32

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates the temporary file exclusively (never through a link someone put there), writes it
// whole and flushes it to the disk. False with the reason in error; nothing is left then.
bool WriteTemporary(const std::string& temporary, const std::string& content, bool keepMode,
                    mode_t mode, std::string& error) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, content);
    int saved = errno;
    if (ok && keepMode && ::fchmod(fd, mode) != 0) {
        ok = false;
        saved = errno;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        saved = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + temporary + ": " + std::strerror(saved);
    }
    return ok;
}

#endif

}  // namespace

namespace {

// The file at path, looked at without following a link; false (with the reason) when it is
// there but is no regular file.
bool LookAtTarget(const std::string& path, fs::file_status& existing, std::string& error) {
    std::error_code ec;
    existing = fs::symlink_status(path, ec);
    if (ec && existing.type() != fs::file_type::not_found) {
        error = "cannot look at " + path + ": " + ec.message();
        return false;
    }
    if (fs::exists(existing) && !fs::is_regular_file(existing)) {
        error = path +
                (fs::is_symlink(existing) ? " is a symbolic link" : " is not a regular file") +
                ": it is left as it is";
        return false;
    }
    return true;
}

}  // namespace

bool IsRegularFileTarget(const std::string& path, std::string& error) {
    fs::file_status existing;
    return LookAtTarget(path, existing, error);
}

bool WriteRegularFile(const std::string& path, const std::string& content, std::string& error) {
    std::error_code ec;
    // Looked at without following a link: a link is refused, not written through.
    fs::file_status existing;
    if (!LookAtTarget(path, existing, error))
        return false;
    const bool replacing = fs::exists(existing);
    const std::string temporary = TemporaryName(path);
#ifdef _WIN32
    {
        std::ofstream out(fs::path(temporary), std::ios::binary | std::ios::trunc);
        if (out)
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (out)
            out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (replacing)
        fs::permissions(temporary, existing.permissions(), ec);
#else
    const mode_t mode = static_cast<mode_t>(existing.permissions() & fs::perms::mask);
    if (!WriteTemporary(temporary, content, replacing, mode, error))
        return false;
#endif
#ifdef _WIN32
    // The C library's rename on Windows refuses an existing target: the system's move replaces
    // it in one step.
    ec.clear();
    if (!::MoveFileExW(fs::path(temporary).c_str(), fs::path(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ec.assign(static_cast<int>(::GetLastError()), std::system_category());
#else
    fs::rename(temporary, path, ec);
#endif
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = "cannot replace " + path + ": " + ec.message();
        return false;
    }
#ifndef _WIN32
    // The new name is on the disk too, not only the file's bytes.
    const std::string folder = fs::path(path).parent_path().empty()
                                   ? std::string(".")
                                   : fs::path(path).parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
    return true;
}

}  // namespace kestrune
