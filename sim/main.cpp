// kestrune-devsim: simulated Kestrune devices on loopback RFC 2217 ports and pseudo-terminals.
#include <iostream>
#include <string>
#include <vector>

#include "sim/DevSimMain.h"
#include "sim/DeviceAssembly.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kestrune::sim::RunDevSim(args, kestrune::sim::BuildSimulatedDevice,
                                    kestrune::sim::SimulatedDeviceHelp(), std::cout, std::cerr);
}
