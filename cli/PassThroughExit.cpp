/*
 * Sends the break that ends a maintenance pass-through, either through the device model's port or
 * directly on the Modbus link's shared port handle. When the first attempt cannot reach the line,
 * the port is opened again once.
 */
#include "cli/PassThroughExit.h"

namespace kestrune::cli {

namespace {

constexpr uint32_t kAfterBreakMs = 125;

// Holds the break for kPassThroughExitBreakMs. Returns false when there is no open line or when
// either break change fails.
bool BreakOn(SerialTransport* line, Clock& clock) {
    if (line == nullptr || !line->IsOpen() || !line->SetBreak(true))
        return false;
    clock.SleepMs(kPassThroughExitBreakMs);
    return line->SetBreak(false);
}

}  // namespace

void EndPassThrough(CISMDevice& device) {
    if (device.PassThroughRequests() == 0)
        return;
    MSP_Comm& port = device.GetPort();
    // A line that failed on the way is a dead connection: a break there reaches nobody.
    if (!port.IsOpen() || port.LineLost()) {
        port.Close();
        if (port.Open(false) != 0)
            return;
    }
    port.SendBreak(kPassThroughExitBreakMs);
    device.GetClock().SleepMs(kAfterBreakMs);
}

void EndPassThrough(CModbusLink& link, Clock& clock) {
    bool sent = false;
    {
        auto hold = CModbusLink::LockPort();
        sent = BreakOn(CModbusLink::PortHandle(), clock);
    }
    if (!sent && link.OpenForMicro()) {
        auto hold = CModbusLink::LockPort();
        BreakOn(CModbusLink::PortHandle(), clock);
    }
    clock.SleepMs(kAfterBreakMs);
    link.Close();
}

}  // namespace kestrune::cli
