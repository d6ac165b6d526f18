#pragma once

// Demonstration steps on the two firmware loader tabs: each loads a firmware file that the
// demonstration hands over in an environment variable (VARNEX_DEMO_FLASH_FILE, a TI-TXT file
// for the microcontroller; VARNEX_DEMO_PIC_FILE, an Intel HEX file for the I/O coprocessor).

#include "shell/DemoTour.h"

namespace kestrune {

class CVARNEXApp;

// "Flash Loader": Boot Loader, Start Download, Execute Flash.
void FlashLoadTourStep(CVARNEXApp& app, TourStepDone done);
// "PIC Loader": Start Download (load, verify and revision read).
void PicLoadTourStep(CVARNEXApp& app, TourStepDone done);

}  // namespace kestrune
