#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune linktest": the pattern test between two serial ports.
const Command& LinktestCommand();

}  // namespace kestrune::cli
