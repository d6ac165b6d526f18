#pragma once

#include <QSettings>
#include <QString>
#include <mutex>
#include <string>
#include <string_view>

#include "link/Profile.h"

namespace kestrune {

// The per-user profile over QSettings: section and key become the settings key
// "section/key". By default the utility's own store (organisation "Fernshade", application
// "Kestrune Wireless Utility"), so that the windowed programs and the command-line tool share
// what they remember. Values are written at once (sync), so another program sees them.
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

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const override;
    int GetProfileInt(std::string_view section, std::string_view key,
                      int defaultValue) const override;
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) override;

    // Where the values live (a file name, or a registry path on Windows).
    QString Location() const;

private:
    mutable std::mutex lock_;
    mutable QSettings settings_;
};

}  // namespace kestrune
