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
// A JSON string literal; text that is not UTF-8 is read as Latin-1.
std::string JsonString(const std::string& text);

}  // namespace kestrune::cli
