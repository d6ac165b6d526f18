#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/SerialPeer.h"
#include "sim/bsl/Msp430Memory.h"
#include "sim/bsl/RomBootLoader.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {

// The device's microcontroller with its wiring to the maintenance cable: RTS holds the chip in
// reset, DTR drives its TEST input. Releasing reset while TEST is high, after TEST has risen
// twice during the reset, starts the ROM boot loader (RomBootLoader.h); any other release starts
// the firmware in flash, which is the simulated device (Device.h) reporting the revision text
// that firmware carries. An erased flash runs nothing: the chip stays silent. Flash and RAM
// persist over resets, and so do the settings the firmware keeps in its non-volatile memory
// (Device::KeptSettings); the rest of its state starts afresh at each start. The configuration's
// bootLoaderVersion and bootLoaderWired set up the boot loader and the wiring.
class Msp430Chip final : public SerialPeer {
public:
    enum class Mode { Firmware, Reset, BootLoader, Halted };
    // Called with the device each time the firmware starts, to attach parts behind it.
    using StartHook = std::function<void(Device&)>;

    explicit Msp430Chip(const DeviceConfig& config, StartHook onStart = {});
    ~Msp430Chip() override;

    LineSettings UartSettings() const override;
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;
    void OnBreak(bool on, uint64_t atUs, ByteSink& out) override;
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, ByteSink& out) override;
    uint64_t NextWakeUs() const override;

    Mode GetMode() const { return mode_; }
    Msp430Memory& Memory() { return memory_; }
    const RomBootLoader& BootLoader() const { return loader_; }
    // The running firmware's device; null unless the mode is Firmware.
    Device* Firmware() { return mode_ == Mode::Firmware ? device_.get() : nullptr; }
    // How many times the firmware has started (1 after construction).
    int FirmwareStarts() const { return starts_; }

private:
    void StartFirmware();
    void StopFirmware();

    DeviceConfig config_;
    StartHook onStart_;
    Msp430Memory memory_;
    RomBootLoader loader_{memory_};
    std::unique_ptr<Device> device_;
    Mode mode_ = Mode::Halted;
    bool inReset_ = false;
    bool test_ = false;
    int testPulses_ = 0;
    int starts_ = 0;
};

}  // namespace kestrune::sim
