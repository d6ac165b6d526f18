// Replies of the device's microcontroller to a framed command: the input after three control
// bytes (command code, payload length, whether to ping first) is what the device sends back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzLine.h"
#include "link/maintport/MSP_Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t code = data[0];
    const int length = data[1];
    const bool skipPing = (data[2] & 1) != 0;
    kestrune::VirtualClock clock;
    kestrune::MSP_Comm comm(clock);
    comm.SetTransportOpener([&](const std::string&) {
        kestrune::OpenOutcome outcome;
        outcome.transport = std::make_unique<kestrune::fuzz::FuzzLine>(clock, data + 3, size - 3);
        return outcome;
    });
    comm.SetPortName("fuzz");
    if (comm.Open(false) != 0)
        __builtin_trap();
    uint8_t reply[kestrune::MSP_Protocol::kMaxPayload];
    const int result = comm.SendCommand(code, length, nullptr, reply, skipPing);
    if (result == 0 && comm.GetReceivedLength() > kestrune::MSP_Protocol::kMaxPayload)
        __builtin_trap();
    return 0;
}
