/*
 * Routes port names of the "sim" scheme to SimRegistry, which opens the named simulated device.
 */
#include "link/transport/TransportFactory.h"
#include "sim/SimTransport.h"

namespace kestrune::sim {

void RegisterSimScheme() {
    RegisterTransportScheme(
        "sim", [](const std::string& portName) { return SimRegistry::Instance().Open(portName); });
}

}  // namespace kestrune::sim
