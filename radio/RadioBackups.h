#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "device/RadioImage.h"

namespace kestrune::radio {

inline constexpr size_t kBackupsKept = 50;

// The radio's configuration as read before a write, kept as .cfg files in one folder (the
// profile's "backups" folder in the programs, any folder in tests). Files are named by the time
// (UTC) and the radio's MAC address, "radio-20261215-090512-024B53000001.cfg". Of the files of
// exactly that form the newest kBackupsKept are kept; every other file in the folder is the
// user's and is never touched.
class RadioBackups {
public:
    explicit RadioBackups(std::filesystem::path folder, size_t keep = kBackupsKept)
        : folder_(std::move(folder)), keep_(keep) {}

    const std::filesystem::path& Folder() const { return folder_; }

    // Writes image and systemText as a .cfg file (whole or not at all), then removes the oldest
    // backups beyond the number kept (never the one just written). The file's path, or nullopt
    // with the reason in error.
    std::optional<std::filesystem::path> Keep(const RadioBytes& image,
                                              const std::string& systemText,
                                              std::chrono::system_clock::time_point when,
                                              std::string& error) const;

    // The file name of a backup taken at when of a radio with the image's MAC address.
    static std::string FileName(const RadioBytes& image,
                                std::chrono::system_clock::time_point when);

    // The time ("YYYYMMDDhhmmss") and number (1, or N of a "-N" name) of a backup's file name;
    // nullopt for any name this class does not make.
    struct Stamp {
        std::string time;
        int number = 1;
    };
    static std::optional<Stamp> StampOf(const std::string& fileName);

private:
    void Prune(const std::filesystem::path& justWritten) const;

    std::filesystem::path folder_;
    size_t keep_;
};

}  // namespace kestrune::radio
