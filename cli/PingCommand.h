#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune ping": is a device listening on a port?
const Command& PingCommand();

}  // namespace kestrune::cli
