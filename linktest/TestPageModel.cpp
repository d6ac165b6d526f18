/*
 * Puts a port group's list selections back into range before they are read.
 */
#include "linktest/TestPageModel.h"

#include <cstddef>

namespace kestrune {

namespace {

bool Within(int index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

}  // namespace

PortGroupSelection ValidPortGroupSelection(PortGroupSelection s, int portCount) {
    // With portCount zero or negative the range is empty, so the port index always becomes 0.
    if (!Within(s.port, static_cast<std::size_t>(portCount > 0 ? portCount : 0)))
        s.port = 0;
    if (!Within(s.baud, kTestBaudItems.size()))
        s.baud = 3;
    if (!Within(s.dataBits, kTestDataBitsItems.size()))
        s.dataBits = 1;
    if (!Within(s.parity, kTestParityItems.size()))
        s.parity = 1;
    if (!Within(s.stopBits, kTestStopBitsItems.size()))
        s.stopBits = 0;
    return s;
}

}  // namespace kestrune
