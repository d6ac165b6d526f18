#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"
#include "link/transport/Clock.h"

namespace kestrune::cli {

// "kestrune modbus read|write": raw items of the wireless I/O client over the Modbus link.
const Command& ModbusCommand();

// The command on a given clock (tests run it on a simulated line's virtual clock).
int RunModbusCommand(const std::vector<std::string>& args, CommandContext& context, Clock& clock);

}  // namespace kestrune::cli
