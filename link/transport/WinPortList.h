#pragma once

#include <string>
#include <vector>

namespace kestrune {

// A COM port Windows knows.
struct WinPort {
    std::string name;        // COM3
    std::string devicePath;  // \\.\COM3
};

// The COM ports of this machine, in number order: those the serial drivers enter in the
// registry's device map (HARDWARE\DEVICEMAP\SERIALCOMM), and those the DOS device list names
// (ports whose driver keeps out of the map). False with the reason when neither list can be
// read.
bool ListWindowsSerialPorts(std::vector<WinPort>& ports, std::string& error);

}  // namespace kestrune
