/*
 * Keeps timestamped .cfg backups of the radio image in one folder. FileName builds a name from the
 * UTC time and the six MAC bytes at image offset 0x80. Keep writes the file under a free name and
 * then has Prune delete the oldest backups beyond keep_. StampOf alone decides what counts as a
 * backup, so Prune skips every file of another name.
 */
#include "radio/RadioBackups.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <vector>

#include "link/transport/RegularFile.h"
#include "radio/RadioConfigFile.h"

namespace kestrune::radio {

namespace {

constexpr const char* kPrefix = "radio-";
constexpr size_t kMacOffset = 0x80;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsUpperHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}

// True only when all count characters from from onward exist and pass is; a range running past the
// end fails instead of being cut short.
bool AllOf(const std::string& text, size_t from, size_t count, bool (*is)(char)) {
    if (from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (!is(text[i]))
            return false;
    return true;
}

}  // namespace

std::optional<RadioBackups::Stamp> RadioBackups::StampOf(const std::string& name) {
    // "radio-" YYYYMMDD "-" HHMMSS "-" twelve hex digits, then "-N" for a second backup within
    // the same second, then ".cfg": nothing else in the folder is one of ours.
    constexpr size_t kDate = 6, kTime = 15, kMac = 22, kEnd = 34;
    // In a name such as "radio-20261215-090512-024B53000001.cfg" the date starts at 6, a dash sits
    // at 14, the time starts at 15, a dash sits at 21, the MAC starts at 22, and ".cfg" or "-N"
    // starts at 34.
    if (name.rfind(kPrefix, 0) != 0 || name.size() < kEnd + 4 ||
        name.compare(name.size() - 4, 4, ".cfg") != 0)
        return std::nullopt;
    if (!AllOf(name, kDate, 8, IsDigit) || name[kTime - 1] != '-' ||
        !AllOf(name, kTime, 6, IsDigit) || name[kMac - 1] != '-' ||
        !AllOf(name, kMac, 12, IsUpperHex))
        return std::nullopt;
    // Every field is zero-padded to a fixed width, so the time sorts correctly as text; a name
    // without "-N" counts as number 1.
    Stamp stamp{name.substr(kDate, 8) + name.substr(kTime, 6), 1};
    const size_t rest = name.size() - 4 - kEnd;
    if (rest == 0)
        return stamp;
    // The suffix is two to six characters, a dash and one to five digits, so stoi always gets
    // digits that fit; "-2" gives rest 2 and number 2.
    if (rest < 2 || rest > 6 || name[kEnd] != '-' || !AllOf(name, kEnd + 1, rest - 1, IsDigit))
        return std::nullopt;
    stamp.number = std::stoi(name.substr(kEnd + 1, rest - 1));
    return stamp;
}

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
    // When the name is taken, by any entry including a dangling symlink since symlink_status is
    // used, "-2", "-3" and so on are tried; the plain name already counts as number 1 to StampOf.
    std::filesystem::path path = folder_ / name;
    // Two backups within one second: the later one gets a number.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, ec)); ++n)
        path = folder_ / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".cfg");
    if (!WriteRegularFile(path.string(), FormatConfigFile(image, systemText), error))
        return std::nullopt;
    // Pruning runs only after a successful write, so a failed write never costs an old backup.
    Prune(path);
    return path;
}

void RadioBackups::Prune(const std::filesystem::path& justWritten) const {
    struct Backup {
        Stamp stamp;
        std::filesystem::path path;
    };
    std::vector<Backup> backups;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        // Links and non-regular entries are skipped even when their names match.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            continue;
        if (auto stamp = StampOf(entry.path().filename().string()))
            backups.push_back({*stamp, entry.path()});
    }
    if (backups.size() <= keep_)
        return;
    // Oldest first; the backup just written is never among those removed, whatever its time.
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        return std::tie(a.stamp.time, a.stamp.number) < std::tie(b.stamp.time, b.stamp.number);
    });
    // With 53 backups and keep_ 50, surplus is 3: the three oldest are removed, or the fourth
    // oldest in place of the one just written when that one sorts among them.
    size_t surplus = backups.size() - keep_;
    for (const Backup& b : backups) {
        if (surplus == 0)
            break;
        if (b.path == justWritten)
            continue;
        std::filesystem::remove(b.path, ec);
        --surplus;
    }
}

}  // namespace kestrune::radio
