#include "radio/RadioBackups.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "radio/RadioConfigFile.h"

namespace kestrune::radio {

namespace {

constexpr const char* kPrefix = "radio-";
constexpr size_t kMacOffset = 0x80;

bool IsBackupName(const std::string& name) {
    return name.rfind(kPrefix, 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".cfg") == 0;
}

}  // namespace

std::string RadioBackups::FileName(const RadioBytes& image,
                                   std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d-%02X%02X%02X%02X%02X%02X.cfg",
                  kPrefix, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, image[kMacOffset], image[kMacOffset + 1], image[kMacOffset + 2],
                  image[kMacOffset + 3], image[kMacOffset + 4], image[kMacOffset + 5]);
    return name;
}

std::optional<std::filesystem::path> RadioBackups::Keep(const RadioBytes& image,
                                                        const std::string& systemText,
                                                        std::chrono::system_clock::time_point when,
                                                        std::string& error) const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        error = "cannot create the backup folder " + folder_.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::string name = FileName(image, when);
    std::filesystem::path path = folder_ / name;
    // Two backups within one second: the later one gets a number.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder_ / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".cfg");
    if (!WriteWholeFile(path, FormatConfigFile(image, systemText), error))
        return std::nullopt;
    Prune();
    return path;
}

void RadioBackups::Prune() const {
    std::vector<std::filesystem::path> backups;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (entry.is_regular_file(ec) && IsBackupName(entry.path().filename().string()))
            backups.push_back(entry.path());
    }
    if (backups.size() <= keep_)
        return;
    std::sort(backups.begin(), backups.end());
    for (size_t i = 0; i + keep_ < backups.size(); ++i)
        std::filesystem::remove(backups[i], ec);
}

}  // namespace kestrune::radio
