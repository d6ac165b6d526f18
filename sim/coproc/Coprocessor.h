#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SerialPeer.h"
#include "sim/coproc/IoRegisterMap.h"
#include "sim/coproc/PicBootLoader.h"
#include "sim/device/DeviceConfig.h"
#include "sim/device/IoClientPort.h"

namespace kestrune::sim {

// Which firmware the coprocessor runs. It decides the form of the settings record that the
// microcontroller fetches (commands 0x0C and 0x0D) and whether Modbus is answered at all.
enum class CoprocFirmware : uint8_t {
    Current,     // full record (revision text at 120, write count at 116) and 11-byte writes
    Older,       // the 6-byte record and 6-byte writes; revision and options only over Modbus
    BootLoader,  // the boot loader runs: its identity text, writes refused, no Modbus
};

struct CoprocConfig {
    CoprocFirmware firmware = CoprocFirmware::Current;
    // Modbus interface, in the codes of the settings record.
    uint8_t baudCode = 3;  // 0 = 1200 ... 7 = 115200
    uint8_t dataBits = 1;  // 0 seven, 1 eight
    uint8_t parity = 0;    // 0 none, 1 even, 2 odd
    uint8_t mode = 1;      // 0 ASCII, 1 RTU
    uint8_t stopBits = 0;  // 0 one, 1 two
    uint8_t address = 1;
    uint16_t hostTimeout = 0;
    uint8_t optionC = 0;
    // The option bytes as the settings record names them. Register 144 holds both: on current
    // firmware A is its low byte (bit 0 = English units) and B its high byte; older firmware
    // keeps B in the low byte (bit 0 = English units) and A in the high byte.
    uint8_t optionA = 0;
    uint8_t optionB = 0;
    // Register 144 as a whole; when given it wins over optionA and optionB.
    std::optional<uint16_t> optionWord;
    uint32_t eepromWrites = 12;
    std::string revisionText = "7730617-006";    // 11 characters, revision digits at 8 to 10
    std::string bootLoaderText = "7730618-002";  // 11 characters
    IoInstrumentConfig instrument;               // what the inputs see, the stages' errors
};

// The coprocessor a device configuration describes (firmware form, Modbus interface, options,
// write count and texts).
CoprocConfig CoprocConfigFrom(const IoClientConfig& io);

// The wireless I/O client's coprocessor: a Modbus slave on its own UART, in RTU (read 0x04,
// write 0x10) or ASCII (read 0x03, write 0x10), over the items of IoRegisterMap. A frame with a
// wrong CRC or LRC, or for another address, is not answered; an unknown function or register
// gets an exception reply. Address 0 is a broadcast: writes are carried out, nothing answers.
// Answers leave after the response delay (register 78), in RTU at least the 3.5 character
// silence that ends a frame.
//
// The microcontroller of a family-3 device reaches the same settings as its IoClientPort
// (attach the same object as the device side and as the I/O client); a written record changes the
// UART and the Modbus address and mode at once.
class Coprocessor : public SerialPeer, public IoClientPort {
public:
    explicit Coprocessor(const CoprocConfig& config = {});

    LineSettings UartSettings() const override;
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;
    // A break on the line spoils any frame in progress.
    void OnBreak(bool on, uint64_t atUs, ByteSink& out) override;
    // While an RTU frame is being received: the end of the silence that closes it.
    uint64_t NextWakeUs() const override;

    // The record the microcontroller returns for command 0x0C, in the firmware's form:
    // current: 131 bytes (settings at 0 to 10, EEPROM write count at 116 least significant
    // byte first, revision text at 120); older: the 6 setting bytes; boot loader: its text.
    std::optional<std::vector<uint8_t>> ReadSettingsRecord() override;
    // Applies the payload of command 0x0D: 6 bytes, or 11 on current firmware. Refused (false)
    // in the boot loader, at another length, or with a code out of range. Counts an EEPROM
    // write.
    bool WriteSettingsRecord(const uint8_t* data, size_t count) override;

    IoRegisterMap& Registers() { return registers_; }
    const CoprocConfig& Config() const { return config_; }
    CoprocFirmware Firmware() const { return config_.firmware; }
    void SetFirmware(CoprocFirmware firmware) { config_.firmware = firmware; }
    // The boot loader that runs in place of the firmware (PicBootLoader.h) and the program
    // memory it fills.
    PicBootLoader& BootLoader() { return boot_; }

    // Requests answered and requests dropped (bad check, other address), for tests.
    unsigned Answered() const { return answered_; }
    unsigned Dropped() const { return dropped_; }

private:
    bool ModbusActive() const { return config_.firmware != CoprocFirmware::BootLoader; }
    uint64_t CharacterUs() const;
    uint64_t FrameGapUs() const;

    void EndRtuFrame(uint64_t atUs, ByteSink& out);
    void OnAsciiCharacter(uint8_t c, uint64_t atUs, ByteSink& out);
    // Carries out one checked request body (address, function, data; no check bytes) and
    // returns the reply body, or nothing when no reply is due.
    std::optional<std::vector<uint8_t>> Execute(const std::vector<uint8_t>& body, bool ascii);

    // Option byte C of a written record names a command: enter the boot loader (0x82),
    // erase (0x01), warm (0x03) or cold (0x04) restart. It is carried out and cleared.
    void RunOptionCommand();
    // A loaded program starts with its revision text.
    void StartApplication(const std::string& revision);

    CoprocConfig config_;
    IoRegisterMap registers_;
    PicBootLoader boot_;

    std::vector<uint8_t> rtu_;
    uint64_t lastCharUs_ = 0;
    std::string ascii_;
    bool asciiFrame_ = false;

    unsigned answered_ = 0;
    unsigned dropped_ = 0;
};

}  // namespace kestrune::sim
