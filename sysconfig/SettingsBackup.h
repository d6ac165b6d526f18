#pragma once

#include <string>

#include "device/DeviceRecord.h"

namespace kestrune {

// Keeps the device's settings, as read before a write, in a folder of backups: one file per
// write, "system-<family>-<date>-<time>.txt" (a number is added when that name is taken),
// written whole or not at all.
class SettingsBackup {
public:
    explicit SettingsBackup(std::string folder) : folder_(std::move(folder)) {}

    // The backups folder inside a profile folder: "<profileFolder>/backups".
    static std::string FolderIn(const std::string& profileFolder);

    // Writes the current family's settings of the record; false with a reason in error.
    bool Keep(const DeviceRecord& record, std::string& path, std::string& error) const;

private:
    std::string folder_;
};

}  // namespace kestrune
