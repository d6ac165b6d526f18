#pragma once

#include <array>
#include <cstdint>

#include "device/CopyConfigJob.h"  // kNotRespondingText

namespace kestrune {

class CISMDevice;
class MessageBoxes;

// The radio status the device reports in its status byte 0, as the network view shows it.
struct RadioStatusView {
    bool inRange = false;           // bit 4: "In Range:" "Yes" / "No"
    std::array<bool, 4> battery{};  // left to right: bits 3, 2, 1, 0
    std::array<bool, 3> signal{};   // left to right: bits 7, 6, 5

    int BatteryBars() const;
    int SignalBars() const;
    bool operator==(const RadioStatusView&) const = default;
};

RadioStatusView DecodeRadioStatus(uint8_t statusByte0);

// The network view's control ids of the segments, in the order of RadioStatusView's arrays.
inline constexpr std::array<int, 4> kBatterySegmentIds = {1136, 1138, 1139, 1140};
inline constexpr std::array<int, 3> kSignalSegmentIds = {1141, 1142, 1143};

// The network view's Read: opens the device's port when it is closed ("Cannot open port = "
// and the name when that fails), reads the status and decodes it, and puts the device's family
// index back. view is all empty and not in range unless the read succeeded. Returns 0 or the
// failing result code (99 when the port could not be opened); the message is shown here.
int ReadRadioStatus(CISMDevice& device, MessageBoxes& messages, RadioStatusView& view);

}  // namespace kestrune
