#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"
#include "link/transport/Clock.h"

namespace kestrune::cli {

// "kestrune iocal info": the wireless I/O client as the calibration program finds it.
const Command& IoCalCommand();

// The command on a given clock (tests run it on a simulated line's virtual clock).
int RunIoCalCommand(const std::vector<std::string>& args, CommandContext& context, Clock& clock);

}  // namespace kestrune::cli
