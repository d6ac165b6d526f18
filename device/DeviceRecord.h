#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/RadioImage.h"

namespace kestrune {

inline constexpr int kFamilyCount = 4;
// Family index of the wireless I/O client (product family 3).
inline constexpr int kIoClientFamily = 2;

// The settings and identification of one product family, as read from or to be written to
// the device.
struct SFamilySlot {
    int routingSwitch = 0;
    uint8_t snoop = 0;
    std::string product = "?";
    std::string partNumber = "?";
    std::string revision = "?";
    int devicePortType = 0;  // 0 RS232, 1 RS422, 2 RS485
    // The I/O client's settings (meaningful for family index 2 only).
    int modbusBaudCode = 3;
    int modbusDataBits = 1;  // 0 seven, 1 eight
    int modbusParity = 0;    // 0 none, 1 even, 2 odd
    int modbusMode = 0;      // 0 ASCII, 1 FSRTU
    int modbusStopBits = 1;  // 0 one, 1 two
    int modbusAddress = 192;
    int hostTimeout = 0;  // seconds, 16 bits
    uint8_t ioOptionA = 0;
    uint8_t ioOptionB = 0;
    uint8_t ioOptionC = 0;
    int factoryUnits = 0;  // 0 Metric, 1 English
    uint8_t extendedIo = 0;
    std::string ioLabel;
    std::string ioRevision;
    int ioRevisionNumber = 0;
    // The coprocessor answered as its boot loader does (its identity text in place of the
    // settings record), whatever its revision text says.
    bool ioBootLoader = false;
    int eepromWriteCount = 0;
    int batterySleep = 105;  // tenths of a volt
    int batteryWake = 109;

    // The start values of a family's slot.
    static SFamilySlot Initial(int familyIndex);
};

// What is saved before the radio enters its command mode and written back when it leaves.
struct SSavedState {
    int maintBaudCode = 0;
    int routingSwitch = 0;
    uint8_t snoop = 0;
    RadioBytes radioImage{};
};

// The utility's picture of the attached device: the device-wide values, one slot of settings
// per product family, and the radio image. Every per-family accessor works on the slot of the
// current family index. No device traffic happens here.
class DeviceRecord {
public:
    explicit DeviceRecord(const RadioKey& defaultRadioKey);

    // Device-wide values.
    int GetFamilyIndex() const { return familyIndex_; }
    // Accepts 0 to 3; false and no change for any other index.
    bool SetFamilyIndex(int index);
    int GetStatusByte0() const { return statusByte0_; }
    int GetMaintBaudCode() const { return maintBaudCode_; }
    // Only stores the code; SetMaintBaud changes the device.
    void SetMaintBaudCode(int code) { maintBaudCode_ = code; }
    bool IsRadioImageRead() const { return radioImageRead_; }
    bool IsLaterFamily() const { return familyIndex_ >= 1 && familyIndex_ <= 3; }

    // Per-family values.
    int GetRoutingSwitch() const { return Slot().routingSwitch; }
    void SetRoutingSwitch(int position) { Slot().routingSwitch = position; }
    int GetSnoop() const { return Slot().snoop; }
    void SetSnoop(int snoop) { Slot().snoop = snoop ? 1 : 0; }
    std::string GetProduct() const { return Slot().product; }
    std::string GetPartNumber() const { return Slot().partNumber; }
    std::string GetRevision() const { return Slot().revision; }
    std::string GetIoLabel() const { return Slot().ioLabel; }
    std::string GetIoRevision() const { return Slot().ioRevision; }
    int GetDevicePortType() const { return Slot().devicePortType; }
    void SetDevicePortType(int type) { Slot().devicePortType = type; }
    int GetModbusBaudCode() const { return Slot().modbusBaudCode; }
    void SetModbusBaudCode(int code) { Slot().modbusBaudCode = code; }
    int GetModbusDataBits() const { return Slot().modbusDataBits; }
    void SetModbusDataBits(int bits) { Slot().modbusDataBits = bits; }
    int GetModbusParity() const { return Slot().modbusParity; }
    void SetModbusParity(int parity) { Slot().modbusParity = parity; }
    int GetModbusMode() const { return Slot().modbusMode; }
    void SetModbusMode(int mode) { Slot().modbusMode = mode; }
    int GetModbusStopBits() const { return Slot().modbusStopBits; }
    void SetModbusStopBits(int bits) { Slot().modbusStopBits = bits; }
    int GetModbusAddress() const { return Slot().modbusAddress; }
    void SetModbusAddress(int address) { Slot().modbusAddress = address; }
    int GetHostTimeout() const { return Slot().hostTimeout & 0xFFFF; }
    void SetHostTimeout(int seconds) { Slot().hostTimeout = seconds; }
    int GetFactoryUnits() const { return Slot().factoryUnits; }
    void SetFactoryUnits(int units) { Slot().factoryUnits = units; }
    bool HasExtendedIo() const { return Slot().extendedIo != 0; }
    int GetIoRevisionNumber() const { return Slot().ioRevisionNumber; }
    // The I/O client's firmware takes the whole settings record (revision 6 or later). Older
    // firmware runs 8 data bits, no parity and one stop bit only: it is sent that format,
    // whatever the record holds.
    bool IoClientTakesFullRecord() const { return Slot().ioRevisionNumber >= 6; }
    bool IsIoBootLoaderRunning() const { return Slot().ioBootLoader; }
    std::string GetEepromWriteCount() const { return std::to_string(Slot().eepromWriteCount); }
    int GetBatterySleep() const { return Slot().batterySleep; }
    void SetBatterySleep(int tenths) { Slot().batterySleep = tenths; }
    int GetBatteryWake() const { return Slot().batteryWake; }
    void SetBatteryWake(int tenths) { Slot().batteryWake = tenths; }

    // The radio image.
    void GetRadioImage(RadioBytes& destination) const { destination = radioImage_; }
    void SetRadioImage(const RadioBytes& source) { radioImage_ = source; }
    const RadioBytes& RadioImageBytes() const { return radioImage_; }
    void MergeRadioImage(const RadioBytes& edited) { RadioImage::Merge(radioImage_, edited); }
    int ValidateRadioImage() const;
    std::string FormatRadioImage(bool withText) const {
        return RadioImage::Format(radioImage_, withText);
    }

    // Conversions.
    // Code of radio image byte 66, or -1.
    int RadioBaudCode() const;
    // Radio baud byte of modbusBaudCode; 0 for a code outside 0 to 7.
    uint8_t ModbusBaudToRadioByte() const;
    // Bits of one Modbus character as the radio counts them (9 or more) for the I/O client;
    // 0 for every other family.
    int ModbusCharBits() const;

    // The whole slot of the current family (or of a given index, 0 to 3).
    SFamilySlot& Slot() { return slots_[static_cast<size_t>(familyIndex_)]; }
    const SFamilySlot& Slot() const { return slots_[static_cast<size_t>(familyIndex_)]; }
    const SFamilySlot& SlotOf(int familyIndex) const;

protected:
    RadioBytes& Image() { return radioImage_; }
    SSavedState& Saved() { return savedState_; }
    void SetStatusByte0(int value) { statusByte0_ = value; }
    void MarkRadioImageRead() { radioImageRead_ = true; }

private:
    int familyIndex_ = 0;
    int statusByte0_ = 0;
    int maintBaudCode_ = 3;
    bool radioImageRead_ = false;
    SSavedState savedState_;
    std::array<SFamilySlot, kFamilyCount> slots_;
    RadioBytes radioImage_{};
};

}  // namespace kestrune
