#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "link/Profile.h"

namespace kestrune::cli {

// The configuration utility's own profile, so that the tool and the utility share what they
// remember: its native store, or the INI file at iniPath. An INI file is taken only where it
// is a regular file or names nothing yet (never through a link, onto a device or FIFO). Null
// with the reason in error when the store cannot be used.
std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string& error);

// The utility's folder of this user ("~/.config/Fernshade" on Linux), where it keeps its
// backups and, in a development build, its password table.
std::filesystem::path UtilityFolder();

}  // namespace kestrune::cli
