/*
 * Each ScratchDir creates a uniquely named folder under the system temporary folder when built and
 * removes it with all its contents when destroyed. Copying is deleted, so only one object removes
 * a given folder.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace kestrune::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device random;
        // The random number keeps separate processes apart, and the atomic counter keeps folders
        // made in the same process apart even if the random number repeats.
        path_ = std::filesystem::temp_directory_path() /
                ("kestrune-radio-" + std::to_string(random()) + "-" + std::to_string(++count_));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // Removal errors are dropped, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    static inline std::atomic<unsigned> count_{0};
    std::filesystem::path path_;
};

}  // namespace kestrune::test
