/*
 * Decodes status byte 0 into an in-range flag, battery segments and signal segments.
 * ReadRadioStatus wraps the device's status read with opening the port, showing messages and
 * restoring the family index.
 */
#include "netview/RadioStatus.h"

#include "device/CISMDevice.h"
#include "device/UserInterface.h"

namespace kestrune {

namespace {

constexpr int kPortFailed = 99;

bool Bit(uint8_t byte, int bit) {
    return (byte >> bit) & 1;
}

}  // namespace

int RadioStatusView::BatteryBars() const {
    int n = 0;
    for (bool on : battery)
        n += on ? 1 : 0;
    return n;
}

int RadioStatusView::SignalBars() const {
    int n = 0;
    for (bool on : signal)
        n += on ? 1 : 0;
    return n;
}

// Example: 0x1B sets bits 4, 3, 1 and 0, giving in range, battery {1, 0, 1, 1} (3 bars) and no
// signal bars.
RadioStatusView DecodeRadioStatus(uint8_t s) {
    RadioStatusView view;
    view.inRange = Bit(s, 4);
    view.battery = {Bit(s, 3), Bit(s, 2), Bit(s, 1), Bit(s, 0)};
    view.signal = {Bit(s, 7), Bit(s, 6), Bit(s, 5)};
    return view;
}

int ReadRadioStatus(CISMDevice& device, MessageBoxes& messages, RadioStatusView& view) {
    // Cleared first so that every failure path leaves an empty, not-in-range view.
    view = {};
    MSP_Comm& port = device.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (!port.IsOpen()) {
        messages.Tell(port.CannotOpenText());
        return kPortFailed;
    }
    const int family = device.GetFamilyIndex();
    const int result = device.ReadStatus();
    if (result != 0)
        messages.Tell(kNotRespondingText);
    else
        view = DecodeRadioStatus(static_cast<uint8_t>(device.GetStatusByte0()));
    // Restored after the read whether it succeeded or not.
    device.SetFamilyIndex(family);
    return result;
}

}  // namespace kestrune
