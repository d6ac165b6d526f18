/*
 * Chooses the password table's folder, scramble text and initial administrator password. It starts
 * from values fixed at build time, and the #error lines stop any build that lacks one. A release
 * build returns them unchanged, with the system folder and creation not allowed. A development
 * build picks a folder and lets the profile, then the environment, override each value through
 * Override. It also collects a problem line for each unusable override and allows the table to be
 * created.
 */
#include "users/PasswordSettings.h"

#ifndef KESTRUNE_INITIAL_ADMIN_PASSWORD
#error "KESTRUNE_INITIAL_ADMIN_PASSWORD must be defined by the build"
#endif
#ifndef KESTRUNE_PASSWORD_SCRAMBLE
#error "KESTRUNE_PASSWORD_SCRAMBLE must be defined by the build"
#endif
#ifndef KESTRUNE_PASSWORD_SYSTEM_DIR
#error "KESTRUNE_PASSWORD_SYSTEM_DIR must be defined by the build"
#endif
#ifndef KESTRUNE_DEVELOPMENT_BUILD
#error "KESTRUNE_DEVELOPMENT_BUILD must be defined by the build"
#endif

#include "users/PasswordTable.h"

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";

// One overridable value: where to look for it and the check it must pass.
struct TextSetting {
    const char* profileKey;
    const char* environmentName;
    const char* rule;  // what a usable value looks like, for the problem line
    bool (*usable)(const std::string&);
};

// The value the setting ends with: the environment over the profile over current.
void Override(const TextSetting& setting, const Profile& profile,
              const EnvironmentLookup& environment, std::string& current,
              std::vector<std::string>& problems) {
    // An empty profile value counts as absent and adds no problem line.
    const std::string stored = profile.GetProfileString(kSection, setting.profileKey, "");
    if (!stored.empty()) {
        if (setting.usable(stored))
            current = stored;
        else
            problems.push_back(std::string("profile value ") + setting.profileKey + " is not " +
                               setting.rule + "; it is ignored");
    }
    // An empty EnvironmentLookup, a null result and an empty string all count as not set.
    const char* env = environment ? environment(setting.environmentName) : nullptr;
    if (env && *env) {
        // Applied after the profile, so the environment wins. An unusable environment value leaves
        // the profile's value in place: a 20-character profile scramble with a 5-character
        // environment one keeps the profile's and adds one problem line.
        if (setting.usable(env))
            current = env;
        else
            problems.push_back(std::string("environment variable ") + setting.environmentName +
                               " is not " + setting.rule + "; it is ignored");
    }
}

bool IsScramble(const std::string& text) {
    // Counts bytes, not characters.
    return text.size() == 20;
}
bool IsAdminPassword(const std::string& text) {
    // The 24-character limit matches the cut NormalisePassword makes.
    return !text.empty() && text.size() <= 24;
}
bool IsDirectory(const std::string& text) {
    // Only emptiness is checked; whether the folder exists is not.
    return !text.empty();
}

}  // namespace

std::string BuiltInPasswordScramble() {
    return KESTRUNE_PASSWORD_SCRAMBLE;
}

std::string BuiltInInitialAdminPassword() {
    return KESTRUNE_INITIAL_ADMIN_PASSWORD;
}

PasswordBuild ThisPasswordBuild() {
    // The comparison with 0 needs KESTRUNE_DEVELOPMENT_BUILD to be defined as a number.
    return PasswordBuild{KESTRUNE_DEVELOPMENT_BUILD != 0, KESTRUNE_PASSWORD_SYSTEM_DIR};
}

PasswordSettings ChoosePasswordSettings(const Profile& profile,
                                        const std::filesystem::path& userDirectory,
                                        const EnvironmentLookup& environment,
                                        const PasswordBuild& build) {
    PasswordSettings settings;
    settings.scrambleText = BuiltInPasswordScramble();
    settings.initialAdminPassword = BuiltInInitialAdminPassword();
    settings.directory = build.systemDirectory;
    if (!build.development)
        return settings;

    // Development: the system folder's table when it has one, else the per-user folder's.
    std::error_code ec;
    std::string directory = build.systemDirectory.string();
    // An error from exists counts as no table, so the per-user folder is chosen.
    if (build.systemDirectory.empty() ||
        !std::filesystem::exists(build.systemDirectory / kPasswordTableFileName, ec))
        directory = userDirectory.string();
    Override(
        {kPasswordScrambleKey, kPasswordScrambleEnvironment, "exactly 20 characters", IsScramble},
        profile, environment, settings.scrambleText, settings.problems);
    Override({kInitialAdminPasswordKey, kInitialAdminPasswordEnvironment, "1 to 24 characters",
              IsAdminPassword},
             profile, environment, settings.initialAdminPassword, settings.problems);
    // A usable override replaces the folder chosen above even when the system folder holds a
    // table.
    Override({kPasswordDirectoryKey, kPasswordDirectoryEnvironment, "a folder", IsDirectory},
             profile, environment, directory, settings.problems);
    settings.directory = directory;
    // Set only on the development path; a release build returns before this with the default
    // false.
    settings.createIfMissing = true;
    return settings;
}

}  // namespace kestrune
