#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/SerialPeer.h"
#include "sim/device/DeviceConfig.h"
#include "sim/device/FrameReceiver.h"
#include "sim/device/IoClientPort.h"
#include "sim/device/MicroController.h"
#include "sim/device/PassThroughRoute.h"
#include "sim/device/Radio.h"

namespace kestrune::sim {

// One simulated device as its maintenance port sees it: the microcontroller with its command
// set, the radio, and the routing matrix that passes the maintenance line through to the radio
// or to the device side.
//
// Maintenance mode: the UART runs 8N1 at the maintenance rate. A 0x80 is answered with 0x90;
// request frames go to the microcontroller (MicroController.h). Replies leave in the order the
// requests came, never before an earlier reply (a radio access waits while the radio is busy).
// A break drops a frame in progress.
//
// Changing the UART: after 0x0A and 0x09 the acknowledgement leaves at the old settings; the
// UART switches kUartSwitchGuardUs after the acknowledgement's last character time, which
// leaves the line room for its answer latency. Callers wait far longer before they go on (they
// reopen their port or sleep 100 ms).
//
// Pass-through: the UART runs at the requested rate with the character format of the part the
// maintenance line talks to (the device-side part, else the radio, else 8N1). Bytes travel as
// the route says (PassThroughRoute.h). A part whose UART runs at another rate or format hears
// framing errors, which its UART discards: such bytes are lost in both directions. Breaks
// shorter than kLeaveBreakUs reach the device-side part when the maintenance line feeds it.
// Pass-through ends, and the UART returns to the maintenance settings, when a break has lasted
// kLeaveBreakUs, or when the line (either direction) has been silent for the time-out byte of
// 0x09 times 0.56 s; a time-out byte of 0 means no time-out.
class Device final : public SerialPeer {
public:
    enum class PassThroughExit { None, Break, Timeout };

    static constexpr uint64_t kLeaveBreakUs = 50000;
    static constexpr uint64_t kTimeoutUnitUs = 560000;
    static constexpr uint64_t kUartSwitchGuardUs = 20000;

    explicit Device(const DeviceConfig& config);
    ~Device() override;

    LineSettings UartSettings() const override;
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;
    void OnBreak(bool on, uint64_t atUs, ByteSink& out) override;
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;
    // The next UART switch, the end of pass-through by break or time-out, or the next moment
    // the device-side part wants to act.
    uint64_t NextWakeUs() const override;

    // The part on the device side of the routing matrix (the I/O coprocessor of family 3, or
    // the customer's equipment); null for none.
    void AttachDeviceSide(std::shared_ptr<SerialPeer> peer);
    // Where commands 0x0C and 0x0D go, in place of the record stored from the configuration
    // (family 3 only; other families have no I/O client); null for none.
    void AttachIoClient(std::shared_ptr<IoClientPort> client);
    // The far end of the radio's air (FarSideLink.h); null for none.
    void AttachAirSide(std::shared_ptr<FarSideLink> air) { radio_.SetAirSide(std::move(air)); }

    // Fault injection: from now on the command code is refused with reply (0x70 or 0xA0), or,
    // given nothing, answered again.
    void SetRefusal(uint8_t code, std::optional<uint8_t> reply) { micro_.SetRefusal(code, reply); }

    const DeviceConfig& Config() const { return config_; }
    // The configuration the next start of the firmware begins with: this one's, with the
    // settings the device keeps in non-volatile memory as they stand now (the radio's EEPROM,
    // the routing switch and snoop, the device port type and the battery thresholds). The
    // maintenance port starts at its power-on rate again, as the firmware does after a reset;
    // status bits and line state start afresh.
    DeviceConfig KeptSettings() const;
    const MicroController& Micro() const { return micro_; }
    const Radio& GetRadio() const { return radio_; }
    IoClientPort* IoClient() const { return ioClient_.get(); }
    // The maintenance rate the UART runs at outside pass-through.
    uint32_t MaintBaud() const { return maintSettings_.baudRate; }
    bool InPassThrough() const { return passing_; }
    PassThroughExit LastPassThroughExit() const { return lastExit_; }
    // Request frames dropped for a wrong checksum or a time-out.
    size_t DroppedFrames() const { return receiver_.DroppedFrames(); }

private:
    enum class Part { Radio, DeviceSide };
    class PartSink;
    struct PendingSwitch {
        uint64_t atUs = 0;
        std::optional<uint8_t> maintBaudCode;
        std::optional<PassThroughRequest> passThrough;
    };

    void Settle(uint64_t nowUs);
    void OnMaintenanceCharacter(uint8_t c, uint64_t atUs);
    void Respond(const CommandOutcome& outcome);
    void StartPassThrough(const PassThroughRequest& request, uint64_t atUs);
    void EndPassThrough(uint64_t atUs, PassThroughExit why);
    void FromPart(Part from, const uint8_t* data, size_t count, uint64_t atUs);
    void DeliverTo(Part to, uint8_t c, uint64_t atUs, const LineSettings& sender);
    void BreakToDeviceSide(bool on, uint64_t atUs);
    SerialPeer* PeerOf(Part part) const;

    DeviceConfig config_;
    Radio radio_;
    MicroController micro_;
    FrameReceiver receiver_;
    std::shared_ptr<IoClientPort> ioClient_;
    std::shared_ptr<StoredIoClient> storedIo_;  // the record kept by the device itself
    std::shared_ptr<SerialPeer> deviceSide_;

    LineSettings maintSettings_;
    uint64_t microFreeAtUs_ = 0;
    std::optional<PendingSwitch> pending_;

    bool passing_ = false;
    uint32_t passBaud_ = 9600;
    PassThroughRoute route_;
    uint64_t silenceUs_ = 0;
    uint64_t lastActivityUs_ = 0;
    bool breakOn_ = false;
    uint64_t breakStartUs_ = 0;
    bool deviceSideInBreak_ = false;
    PassThroughExit lastExit_ = PassThroughExit::None;

    ByteSink* out_ = nullptr;  // the maintenance line's sink of the call in progress
    uint64_t radioNowUs_ = 0;
    uint64_t deviceNowUs_ = 0;
    int depth_ = 0;
};

// Whether a UART at receiver hears characters sent at sender: the same data bits and parity at
// a rate within 2 %. Stop bits do not matter to a receiver.
bool HearsCharacters(const LineSettings& receiver, const LineSettings& sender);

// Microseconds one character takes on the line.
uint64_t CharacterTimeUs(const LineSettings& settings);

}  // namespace kestrune::sim
