#include <QDir>
#include <QStandardPaths>
#include <QString>

#include "cli/UtilityProfile.h"
#include "link/transport/RegularFile.h"
#include "profile/QtProfile.h"

namespace kestrune::cli {

std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string& error) {
    if (iniPath) {
        // The settings store replaces its file through a file of its own: a link, device or
        // FIFO of that name would be replaced by a regular file.
        if (!IsRegularFileTarget(*iniPath, error))
            return nullptr;
    }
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

std::filesystem::path UtilityFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(QDir(base).filePath(QtProfile::kOrganization).toStdString());
}

}  // namespace kestrune::cli
