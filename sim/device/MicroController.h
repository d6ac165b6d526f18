#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/device/DeviceConfig.h"
#include "sim/device/IoClientPort.h"
#include "sim/device/Radio.h"

namespace kestrune::sim {

// What command 0x09 asks for: the rate of the passed-through line (a baud code), the silence
// in units of 0.56 s after which the device leaves pass-through, and the route.
struct PassThroughRequest {
    uint8_t baudCode = 3;
    uint8_t timeoutUnits = 50;
    uint8_t route = 0;
};

// The answer to one request frame and what follows from it.
struct CommandOutcome {
    std::vector<uint8_t> reply;                     // 0x90, 0x70, 0xA0 or a data frame
    uint64_t replyAtUs = 0;                         // the reply leaves no earlier than this
    std::optional<uint8_t> newMaintBaudCode;        // 0x0A: switch after the reply
    std::optional<PassThroughRequest> passThrough;  // 0x09: pass through after the reply
};

// The microcontroller's command set (codes 0x00 to 0x0F) and the state it keeps: identity
// texts, routing switch and snoop, device port type, battery thresholds, status. Radio EEPROM
// access goes to the radio (and waits while the radio is busy); the I/O client settings record
// goes to the I/O client port.
//
// Refusals: 0x70 for a request the microcontroller cannot take (an unknown code, a payload of
// the wrong length or a value out of range, a configured refusal of 0x70); 0xA0 when the I/O
// client does not answer or refuses its settings (also: no I/O client in this family), or a
// configured refusal of 0xA0. Unknown codes and wrong lengths are refused as soon as the header
// is in, the rest only after the whole frame.
class MicroController {
public:
    MicroController(const DeviceConfig& config, Radio& radio);

    void SetIoClient(IoClientPort* client) { ioClient_ = client; }
    // Refuses every later frame of the code with reply (0x70 or 0xA0); nothing: answer again.
    void SetRefusal(uint8_t code, std::optional<uint8_t> reply);

    // Whether a frame of this code and payload length can be taken; if not, the refusal byte
    // that the microcontroller sends before the frame is over.
    std::optional<uint8_t> CheckHeader(uint8_t code, uint16_t length) const;
    // Carries out a whole frame that CheckHeader accepted, received at atUs.
    CommandOutcome Execute(uint8_t code, const std::vector<uint8_t>& payload, uint64_t atUs);

    // Status byte 0: battery bars, in range, signal bars.
    uint8_t StatusByte0() const;

    int Family() const { return family_; }
    uint8_t Routing() const { return routing_; }
    bool Snoop() const { return snoop_; }
    uint8_t PortType() const { return portType_; }
    uint8_t BatterySleep() const { return batterySleep_; }
    uint8_t BatteryWake() const { return batteryWake_; }

private:
    CommandOutcome RadioCommand(const std::vector<uint8_t>& payload, uint64_t atUs);

    int family_;
    std::string product_, partNumber_, revision_;
    uint8_t routing_;
    bool snoop_;
    uint8_t portType_;
    uint8_t batterySleep_, batteryWake_;
    uint8_t statusBattery_, statusSignal_;
    bool statusInRange_;
    std::map<uint8_t, uint8_t> refusals_;
    Radio& radio_;
    IoClientPort* ioClient_ = nullptr;
};

// Whether a route byte of command 0x09 names a route of the family: 0 (device side) or 1
// (radio) for families 2 to 4, a routing-matrix code 0 to 7 for family 1.
bool IsPassThroughRoute(int family, uint8_t route);

}  // namespace kestrune::sim
