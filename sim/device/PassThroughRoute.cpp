/*
 * Turns command 0x09's route byte into the six directed flags that say which parts hear each other
 * while the line is passed through.
 */
#include "sim/device/PassThroughRoute.h"

namespace kestrune::sim {

PassThroughRoute RouteFor(int family, uint8_t route) {
    PassThroughRoute r;
    // Outside family 1, any nonzero route byte selects the radio.
    if (family != 1) {
        if (route == 0)
            r.maintToDevice = r.deviceToMaint = true;
        else
            r.maintToRadio = r.radioToMaint = true;
        return r;
    }
    // Only the low three bits count, so 0x0B acts as code 3. Each code sets exactly three
    // directions.
    switch (route & 0x07) {
        case 0:
            r.maintToRadio = r.radioToMaint = r.maintToDevice = true;
            break;
        case 1:
            r.maintToRadio = r.radioToMaint = r.radioToDevice = true;
            break;
        case 2:
            r.maintToDevice = r.deviceToRadio = r.radioToMaint = true;
            break;
        case 3:
            r.deviceToRadio = r.radioToDevice = r.radioToMaint = true;
            break;
        case 4:
            r.deviceToMaint = r.maintToDevice = r.maintToRadio = true;
            break;
        case 5:
            r.maintToRadio = r.radioToDevice = r.deviceToMaint = true;
            break;
        case 6:
            r.deviceToMaint = r.maintToDevice = r.deviceToRadio = true;
            break;
        case 7:
            r.deviceToRadio = r.radioToDevice = r.deviceToMaint = true;
            break;
    }
    return r;
}

}  // namespace kestrune::sim
