#include <QString>

#include "cli/UtilityProfile.h"
#include "profile/QtProfile.h"

namespace kestrune::cli {

std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string& error) {
    auto profile =
        iniPath ? std::make_unique<QtProfile>(QtProfile::IniFile{QString::fromStdString(*iniPath)})
                : std::make_unique<QtProfile>();
    // A store that is not a regular file is refused before anything reads it.
    if (!profile->Problem().empty()) {
        error = profile->Problem();
        return nullptr;
    }
    return profile;
}

}  // namespace kestrune::cli
