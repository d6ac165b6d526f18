#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/DevSimOptions.h"
#include "sim/SerialPeer.h"

namespace kestrune::sim {

// Makes the simulated part for one device's options; null with a message when the options
// do not make a device.
using PeerFactory =
    std::function<std::shared_ptr<SerialPeer>(const DeviceOptions& options, std::string& error)>;

// The whole program: parses args (without the program name), builds the devices, prints one
// "listening on rfc2217://HOST:PORT" line per device (flushed), then "pty LINK -> SLAVE" lines,
// then one "device port URL" / "air port URL" line per outer port a device offers (FarSidePorts.h),
// and serves until SIGINT or SIGTERM. Returns the exit status: 0 after a clean stop or --help,
// 2 for bad options, 1 when serving could not start.
int RunDevSim(const std::vector<std::string>& args, const PeerFactory& factory,
              const std::string& deviceHelp, std::ostream& out, std::ostream& err);

}  // namespace kestrune::sim
