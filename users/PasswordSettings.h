#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/Profile.h"

namespace kestrune {

// Where the password table lives and the two values it is made with.
//
// A release build keeps the table in the system folder (the build's KESTRUNE_PASSWORD_SYSTEM_DIR,
// which the installer makes writable for administrators only), never creates it (the first
// administrator password is set at installation, see kestrune-passwd) and takes nothing from
// the profile or the environment: nothing the restricted user can change may move the table or
// choose the administrator's password.
//
// A development build (CMake option KESTRUNE_DEVELOPMENT_BUILD) lets a profile value of section
// "Settings" or an environment variable replace each value, the environment winning over the
// profile; without an override the table is the system folder's when there is one there, else
// the per-user folder's, which the program creates with the built-in administrator password.
struct PasswordSettings {
    std::filesystem::path directory;
    std::string scrambleText;          // exactly 20 characters
    std::string initialAdminPassword;  // 1 to 24 characters
    // Whether the program may create a missing table with initialAdminPassword.
    bool createIfMissing = false;
    // One line per override that was present but unusable and so ignored.
    std::vector<std::string> problems;
};

// How this build treats the password table's settings.
struct PasswordBuild {
    bool development = false;
    std::filesystem::path systemDirectory;
};
// The build's own: KESTRUNE_DEVELOPMENT_BUILD and KESTRUNE_PASSWORD_SYSTEM_DIR.
PasswordBuild ThisPasswordBuild();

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

// userDirectory: the per-user folder a development build falls back to.
PasswordSettings ChoosePasswordSettings(const Profile& profile,
                                        const std::filesystem::path& userDirectory,
                                        const EnvironmentLookup& environment,
                                        const PasswordBuild& build = ThisPasswordBuild());

}  // namespace kestrune
