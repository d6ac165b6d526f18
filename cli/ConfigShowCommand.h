#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune config show": reads the device and prints its family's system settings by name.
const Command& ConfigShowCommand();

// The "show" sub-command alone (args without "show"), for a "config" command that also offers
// other sub-commands.
int RunConfigShow(const std::vector<std::string>& args, CommandContext& context);

}  // namespace kestrune::cli
