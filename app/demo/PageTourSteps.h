#pragma once

// Demonstration steps of the Radio Config, Network View, PC Port and Test tabs (see
// DemoTour.h): each leaves its tab showing what its picture is for.

#include "shell/DemoTour.h"

namespace kestrune {

class CVARNEXApp;

// Edits the RF channel on the Radio Config tab without writing and opens the EEPROM viewer on
// it (the tab at the administrator's level for the moment): the picture is the viewer, the
// changed byte red. The edit is then taken back, so that leaving the tab asks nothing.
void ShowEepromWithPendingEdit(CVARNEXApp& app, TourStepDone done);

// Searches RF channels 0 to 24 for hosts of the radio's network, a short delay per channel.
void SearchForHosts(CVARNEXApp& app, TourStepDone done);

// Terminal Mode with Local Echo: a line typed into the log window goes to the device.
void TypeInTerminalMode(CVARNEXApp& app, TourStepDone done);

// A pattern test from the first to the second network port of the profile ("NetworkPorts"),
// stopped once all patterns have had time to arrive: over a faulty line it counts errors.
void RunPatternTest(CVARNEXApp& app, TourStepDone done);

}  // namespace kestrune
