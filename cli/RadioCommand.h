#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune radio dump": reads the radio module's EEPROM through the device and prints it.
const Command& RadioCommand();

}  // namespace kestrune::cli
