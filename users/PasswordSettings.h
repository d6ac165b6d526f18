#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/Profile.h"

namespace kestrune {

// Where the password table lives and the two values it is made with. Each has a built-in value
// (the build's CMake cache values for the texts; for the folder the one the program passes,
// normally its configuration folder) that a profile value of section "Settings" or an
// environment variable may replace, the environment winning over the profile.
struct PasswordSettings {
    std::filesystem::path directory;
    std::string scrambleText;          // exactly 20 characters
    std::string initialAdminPassword;  // 1 to 24 characters
    // One line per override that was present but unusable and so ignored.
    std::vector<std::string> problems;
};

inline constexpr const char* kPasswordDirectoryKey = "PasswordTableDirectory";
inline constexpr const char* kPasswordScrambleKey = "PasswordScramble";
inline constexpr const char* kInitialAdminPasswordKey = "InitialAdminPassword";
inline constexpr const char* kPasswordDirectoryEnvironment = "KESTRUNE_PASSWORD_TABLE_DIR";
inline constexpr const char* kPasswordScrambleEnvironment = "KESTRUNE_PASSWORD_SCRAMBLE";
inline constexpr const char* kInitialAdminPasswordEnvironment = "KESTRUNE_INITIAL_ADMIN_PASSWORD";

std::string BuiltInPasswordScramble();
std::string BuiltInInitialAdminPassword();

// Looks an environment variable up; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

PasswordSettings ChoosePasswordSettings(const Profile& profile,
                                        const std::filesystem::path& defaultDirectory,
                                        const EnvironmentLookup& environment);

}  // namespace kestrune
