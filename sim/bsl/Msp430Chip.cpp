/*
 * Moves the chip among firmware, reset, boot loader and halted by following RTS and DTR, and sends
 * line traffic only to the part that is active, either the firmware device or the ROM boot loader.
 * Each firmware start builds a new device from the stored configuration, using the revision found
 * in flash. Each stop first copies the device's kept settings back into that configuration, so
 * they carry over to the next start.
 */
#include "sim/bsl/Msp430Chip.h"

namespace kestrune::sim {

Msp430Chip::Msp430Chip(const DeviceConfig& config, StartHook onStart)
    : config_(config),
      onStart_(std::move(onStart)),
      memory_(config.bootLoaderVersion, config.revision) {
    // Memory holds the standard image at this point, so construction normally leaves the chip
    // running firmware.
    StartFirmware();
}

Msp430Chip::~Msp430Chip() = default;

void Msp430Chip::StopFirmware() {
    // What the firmware stored in non-volatile memory outlives it: the next start reads it
    // back, as a real device keeps its EEPROM over a reset or a power cycle.
    if (device_)
        config_ = device_->KeptSettings();
    device_.reset();
}

void Msp430Chip::StartFirmware() {
    // Stopping first saves the running device's kept settings, so a restart while running loses
    // none of them.
    StopFirmware();
    if (!memory_.HasFirmware()) {
        mode_ = Mode::Halted;
        return;
    }
    // A copy, so the flash revision applies to this start only and config_ keeps the configured
    // revision.
    DeviceConfig config = config_;
    if (std::optional<std::string> revision = memory_.FirmwareRevision())
        config.revision = *revision;
    device_ = std::make_unique<Device>(config);
    if (onStart_)
        onStart_(*device_);
    mode_ = Mode::Firmware;
    ++starts_;
}

LineSettings Msp430Chip::UartSettings() const {
    if (mode_ == Mode::BootLoader)
        return RomBootLoader::Settings();
    if (device_)
        return device_->UartSettings();
    // In reset or halted there is no UART of its own: report the maintenance baud rate with
    // otherwise default settings.
    LineSettings idle;
    idle.baudRate = config_.maintBaud;
    return idle;
}

void Msp430Chip::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    switch (mode_) {
        case Mode::Firmware:
            // Mode is set to Firmware only after device_ is created, so device_ is non-null here.
            device_->OnCharacter(c, atUs, out);
            break;
        case Mode::BootLoader: {
            RomBootLoader::Answer answer = loader_.OnCharacter(c, atUs);
            if (!answer.bytes.empty())
                out.Send(answer.bytes.data(), answer.bytes.size(), answer.atUs);
            // The answer's bytes are queued before the switch, so the acknowledgement of the
            // load-program-counter command still goes out.
            if (answer.startFirmware)
                StartFirmware();
            break;
        }
        case Mode::Reset:
        case Mode::Halted:
            break;
    }
}

void Msp430Chip::OnBreak(bool on, uint64_t atUs, ByteSink& out) {
    if (mode_ == Mode::Firmware)
        device_->OnBreak(on, atUs, out);
}

void Msp430Chip::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    if (mode_ == Mode::Firmware)
        device_->AdvanceTo(nowUs, out);
}

uint64_t Msp430Chip::NextWakeUs() const {
    return mode_ == Mode::Firmware ? device_->NextWakeUs() : kNever;
}

void Msp430Chip::OnModemLines(bool dtr, bool rts, uint64_t atUs, ByteSink& out) {
    (void)atUs;
    (void)out;
    // Without the wiring, the modem lines reach nothing on the chip.
    if (!config_.bootLoaderWired)
        return;
    // Example: RTS rises (reset, pulses 0); DTR goes high, low, high (two rising edges,
    // testPulses_ is 2); RTS falls with DTR high, so the boot loader starts. If DTR is low at
    // release or rose only once, the firmware starts instead.
    if (rts && !inReset_) {
        inReset_ = true;
        testPulses_ = 0;
        StopFirmware();
        mode_ = Mode::Reset;
    }
    if (inReset_ && dtr && !test_)
        ++testPulses_;
    // test_ follows DTR even outside reset, so an edge counts only after a low has been seen.
    test_ = dtr;
    if (!rts && inReset_) {
        inReset_ = false;
        if (test_ && testPulses_ >= 2) {
            loader_.Restart();
            mode_ = Mode::BootLoader;
        } else {
            StartFirmware();
        }
    }
}

}  // namespace kestrune::sim
