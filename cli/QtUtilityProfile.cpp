#include <QString>

#include "cli/UtilityProfile.h"
#include "profile/QtProfile.h"

namespace kestrune::cli {

std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string&) {
    if (iniPath)
        return std::make_unique<QtProfile>(QtProfile::IniFile{QString::fromStdString(*iniPath)});
    return std::make_unique<QtProfile>();
}

}  // namespace kestrune::cli
