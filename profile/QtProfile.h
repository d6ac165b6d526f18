#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "link/Profile.h"

namespace kestrune {

// The per-user profile over QSettings: section and key become the settings key
// "section/key". By default the utility's own store (organisation "Fernshade", application
// "Kestrune Wireless Utility"), so that the windowed programs and the command-line tool share
// what they remember. Values are written at once (sync), so another program sees them.
//
// A store file is read and written only when it is a regular file (or is not there yet): a
// FIFO would block the program, a link to a device would be overwritten, a folder or an
// unreadable file would lose every value. Such a store is left alone: the values live in memory
// for this run and Problem() says what was ignored.
class QtProfile final : public Profile {
public:
    static constexpr const char* kOrganization = "Fernshade";
    static constexpr const char* kUtilityApplication = "Kestrune Wireless Utility";
    static constexpr const char* kCalibrationApplication = "KestruneIoCal";

    // The native store of organization and application.
    explicit QtProfile(const QString& organization = kOrganization,
                       const QString& application = kUtilityApplication);
    // An INI file at path (tests, a portable installation).
    struct IniFile {
        QString path;
    };
    explicit QtProfile(const IniFile& file);
    ~QtProfile() override;

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const override;
    int GetProfileInt(std::string_view section, std::string_view key,
                      int defaultValue) const override;
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) override;

    // Where the values live (a file name, or a registry path on Windows).
    QString Location() const;
    // Empty, or one line naming the store file that was left alone and why.
    const std::string& Problem() const { return problem_; }

private:
    mutable std::mutex lock_;
    QString location_;
    std::string problem_;
    mutable std::unique_ptr<QSettings> settings_;  // null when the store was left alone
    MemoryProfile memory_;                         // its stand-in then
};

// Empty when the file at path may serve as a settings store (a regular file that can be read,
// or nothing there yet); else one line saying why not. Opens nothing that could block.
std::string UnusableStoreReason(const std::string& path);

}  // namespace kestrune
