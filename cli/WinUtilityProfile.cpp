#include <cstdlib>

#include "cli/UtilityProfile.h"
#include "profile/RegistryProfile.h"

namespace kestrune::cli {

std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string& error) {
    if (iniPath) {
        // Reading the settings store's INI dialect needs Qt, which this build does not have.
        error =
            "--profile FILE is not available in the Windows build; the profile is kept in "
            "the registry";
        return nullptr;
    }
    return std::make_unique<RegistryProfile>("Fernshade", "Kestrune Wireless Utility");
}

std::filesystem::path UtilityFolder() {
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return std::filesystem::path(appData) / "Fernshade";
    return std::filesystem::path("Fernshade");
}

}  // namespace kestrune::cli
