#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune detect": the connection manager over the stored port and every available port.
const Command& DetectCommand();

}  // namespace kestrune::cli
