#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "link/Profile.h"

namespace kestrune {

// The per-user profile in the Windows registry, without Qt: section and key become the value
// "key" under HKEY_CURRENT_USER\Software\<organization>\<application>\<section>, the place the
// windowed programs' settings store uses on Windows, so that both see the same values. Text is
// kept as REG_SZ (UTF-8 turned into the registry's UTF-16), integers as REG_DWORD.
class RegistryProfile final : public Profile {
public:
    RegistryProfile(std::string organization, std::string application);

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const override;
    int GetProfileInt(std::string_view section, std::string_view key,
                      int defaultValue) const override;
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) override;

    // HKEY_CURRENT_USER\Software\<organization>\<application>.
    std::string Location() const;

private:
    const std::string root_;  // Software\<organization>\<application>
    mutable std::mutex lock_;
};

}  // namespace kestrune
