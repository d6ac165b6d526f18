#pragma once

#include <cstdint>

namespace kestrune::sim {

// Where bytes go while the maintenance line is passed through: for each of the three parts on
// the routing matrix (maintenance line, radio, device side), which others hear what it sends.
struct PassThroughRoute {
    bool maintToRadio = false;
    bool maintToDevice = false;
    bool radioToMaint = false;
    bool radioToDevice = false;
    bool deviceToMaint = false;
    bool deviceToRadio = false;

    bool operator==(const PassThroughRoute&) const = default;
};

// The route of command 0x09's route byte. Families 2 to 4: 0 the device side both ways, 1 the
// radio both ways. Family 1: the routing-matrix code, the maintenance port standing in for the
// microcontroller:
//   0 M<->R, M->D      1 M<->R, R->D      2 M->D, D->R, R->M (clockwise loop)
//   3 D<->R, R->M      4 D<->M, M->R      5 M->R, R->D, D->M (counter-clockwise loop)
//   6 D<->M, D->R      7 D<->R, D->M
PassThroughRoute RouteFor(int family, uint8_t route);

}  // namespace kestrune::sim
