// kestrune-devsim: simulated Kestrune devices on loopback RFC 2217 ports and pseudo-terminals.
#include <iostream>
#include <string>
#include <vector>

#include "packaging/ProgramArguments.h"
#include "sim/DevSimMain.h"
#include "sim/DeviceAssembly.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A version request is answered before the arguments are looked at, and the program exits with
    // 0.
    if (kestrune::EarlyRequest(argc, argv) == kestrune::ProgramRequest::Version) {
        std::cout << kestrune::VersionLine("kestrune-devsim") << '\n';
        return 0;
    }
    // Passes the arguments without the program name, along with the device builder, the help text
    // and both streams. RunDevSim's result becomes the exit status.
    return kestrune::sim::RunDevSim(args, kestrune::sim::BuildSimulatedDevice,
                                    kestrune::sim::SimulatedDeviceHelp(), std::cout, std::cerr);
}
