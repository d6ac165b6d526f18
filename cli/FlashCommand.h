#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune flash": loads or verifies the microcontroller's firmware through its boot loader.
const Command& FlashCommand();

}  // namespace kestrune::cli
