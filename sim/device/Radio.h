#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/SerialPeer.h"
#include "sim/device/DeviceConfig.h"
#include "sim/device/FarSideLink.h"
#include "sim/device/RadioImage.h"

namespace kestrune::sim {

// The radio module: a 256-byte EEPROM that the microcontroller reads and writes (command 0x00),
// and a UART that the maintenance line reaches in pass-through.
//
// On its UART the radio runs 8N1 at the rate of EEPROM byte 66 (an unknown baud byte leaves it at
// its factory rate of 57600). In data mode every byte goes over the air, except that the run
// "AT+++" CR switches it to command mode, answered by 0xCC and the three characters of its
// firmware version. In command mode it takes:
//   CC 00 00      status request      -> CC 00 S    (S = 1 when a host is in range)
//   CC 03 01      begin scan          -> CC 03 01   (the radio acts as a client)
//   CC 01 ch      change channel      -> CC ch      (CC 02 ch: the alternate form, same effect)
//   CC 22         read signal         -> CC R       (R of the strongest host in range, else 0xFF)
// A host is in range when the hosts table holds one with the network id of EEPROM byte 118 on
// the current channel, while the radio acts as a client. Anything else gets no answer. The
// radio leaves command mode when the maintenance side is taken away or its EEPROM is written.
class Radio final : public SerialPeer {
public:
    Radio(const RadioEeprom& image, std::vector<HostEntry> hosts, uint64_t busyUs);

    const RadioEeprom& Eeprom() const { return eeprom_; }
    // The radio takes an EEPROM access no earlier than this; it is busy until then.
    uint64_t ReadyAtUs() const { return readyAtUs_; }
    bool IsBusy(uint64_t atUs) const { return atUs < readyAtUs_; }
    // Stores count bytes from address (which must fit the EEPROM) at atUs; the radio is then
    // busy for its busy time and restarts in data mode.
    void WriteEeprom(uint8_t address, const uint8_t* data, size_t count, uint64_t atUs);

    LineSettings UartSettings() const override;
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;

    // The maintenance line no longer reaches the radio: it leaves command mode.
    void Detach();

    // The air: in data mode what the radio hears on its UART goes out over it, and what comes
    // in over it leaves on the UART. Null for none.
    void SetAirSide(std::shared_ptr<FarSideLink> air) { air_ = std::move(air); }
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;
    uint64_t NextWakeUs() const override;

    bool InCommandMode() const { return commandMode_; }
    uint8_t Channel() const { return channel_; }

private:
    void Restart();
    bool HostInRange() const;
    uint8_t SignalStrength() const;
    void HandleCommand(uint64_t atUs, ByteSink& out);

    RadioEeprom eeprom_;
    std::vector<HostEntry> hosts_;
    uint64_t busyUs_;
    uint64_t readyAtUs_ = 0;

    bool commandMode_ = false;
    size_t escapeMatched_ = 0;  // characters of "AT+++" CR seen in a row
    std::vector<uint8_t> command_;
    uint8_t channel_ = 0;
    bool client_ = false;
    std::shared_ptr<FarSideLink> air_;
};

}  // namespace kestrune::sim
