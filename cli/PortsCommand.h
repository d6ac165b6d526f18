#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "link/PortDiscovery.h"

namespace kestrune::cli {

// "kestrune ports": the serial ports of this machine.
const Command& PortsCommand();

// Renderings of a port list: an aligned table for people, a JSON array for programs
// (objects with keys name, usb, inUse, description).
void PrintPortsTable(const std::vector<SSerInfo>& ports, std::ostream& out);
void PrintPortsJson(const std::vector<SSerInfo>& ports, std::ostream& out);

}  // namespace kestrune::cli
