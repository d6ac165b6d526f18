#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune radio set NAME=VALUE...": radio fields by the names "radio show --json" gives them,
// written as the Radio Config tab writes (every value checked first, the device and radio the
// ones read, a backup, the write, the read-back).
int RunRadioSet(const std::vector<std::string>& args, CommandContext& context);

// "kestrune config set NAME=VALUE...": system settings by the names "config show --json"
// gives them, written as the System Config tab writes.
int RunConfigSet(const std::vector<std::string>& args, CommandContext& context);

// Help texts of the two.
extern const char* const kRadioSetHelp;
extern const char* const kConfigSetHelp;

}  // namespace kestrune::cli
