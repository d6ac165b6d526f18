/*
 * Writes one backup file of the device record's current-family settings into a folder, creating
 * the folder if needed. Keep builds the name from the one-based family number and a local
 * timestamp from Stamp, adds a numeric suffix until the name is free, and writes the
 * FormatSettingsListing text under a header line.
 */
#include "sysconfig/SettingsBackup.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "link/transport/RegularFile.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune {

namespace fs = std::filesystem;

std::string SettingsBackup::FolderIn(const std::string& profileFolder) {
    return (fs::path(profileFolder) / "backups").string();
}

namespace {

std::string Stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    // The format gives fifteen characters: eight digits of year, month and day, a dash, then six
    // digits of hour, minute and second.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

bool SettingsBackup::Keep(const DeviceRecord& record, std::string& path, std::string& error) const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        error = "cannot create " + folder_ + ": " + ec.message();
        return false;
    }
    const std::string base =
        "system-" + std::to_string(record.GetFamilyIndex() + 1) + "-" + Stamp();
    fs::path target = fs::path(folder_) / (base + ".txt");
    // Suffixes start at 2, so a second backup within the same second is named base-2.txt, then
    // base-3.txt; symlink_status makes even a dangling link count as taken.
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = fs::path(folder_) / (base + "-" + std::to_string(n) + ".txt");

    const std::string text =
        "# System settings read from the device before a write\n" + FormatSettingsListing(record);
    if (!WriteRegularFile(target.string(), text, error))
        return false;
    // path is set only after the write has succeeded.
    path = target.string();
    return true;
}

}  // namespace kestrune
