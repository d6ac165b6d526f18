#pragma once

#include <memory>
#include <optional>
#include <string>

#include "link/Profile.h"

namespace kestrune::cli {

// The configuration utility's own profile, so that the tool and the utility share what they
// remember: its native store, or the INI file at iniPath. Null with the reason in error when
// the store cannot be used.
std::unique_ptr<Profile> OpenUtilityProfile(const std::optional<std::string>& iniPath,
                                            std::string& error);

}  // namespace kestrune::cli
