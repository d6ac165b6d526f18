#pragma once

// The demonstration tour of VARNEX (shell/DemoTour.h): after the first connection search has
// found the device, the steps read the radio, show the EEPROM viewer, search for hosts, type in
// the terminal, run a pattern test and load both firmware files.

#include <vector>

#include "shell/DemoTour.h"

namespace kestrune {

class CVARNEXApp;

// The steps of the tour, in order.
std::vector<TourStep> DemoTourSteps(CVARNEXApp& app);

}  // namespace kestrune
