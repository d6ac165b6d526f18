#pragma once

#include <ostream>

#include "sim/DevSimOptions.h"

namespace kestrune::sim {

// kestrune-devsim --cable: serves the two ports of a null-modem cable (the first device's line
// options for the first port, the second's for the second), prints "listening on URL" for each
// and "cable URL <-> URL", and serves until SIGINT or SIGTERM. Exit status as RunDevSim's.
int RunCable(const ProgramOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrune::sim
