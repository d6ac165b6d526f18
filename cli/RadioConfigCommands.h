#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune radio show": every named field of the radio with its value and validity.
int RunRadioShow(const std::vector<std::string>& args, CommandContext& context);

// "kestrune config save" and "kestrune config load": the radio tab's .cfg files.
const Command& ConfigCommand();

}  // namespace kestrune::cli
