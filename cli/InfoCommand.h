#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune info": reads the whole device and prints what it is and how it is set up.
const Command& InfoCommand();

}  // namespace kestrune::cli
