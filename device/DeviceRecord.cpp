/*
 * Builds the device record and checks and converts its radio image. Each family slot starts with
 * its own port type, and family changes stay within the four slots. The radio image is checked
 * against the current family's Modbus character size, and baud values pass through the baud-code
 * helpers.
 */
#include "device/DeviceRecord.h"

#include "device/BaudCodes.h"

namespace kestrune {

SFamilySlot SFamilySlot::Initial(int familyIndex) {
    SFamilySlot slot;
    // Family 0 starts on RS232 (0); families 1 to 3 start on RS485 (2).
    slot.devicePortType = familyIndex == 0 ? 0 : 2;
    return slot;
}

DeviceRecord::DeviceRecord(const RadioKey& defaultRadioKey)
    : radioImage_(RadioImage::Defaults(defaultRadioKey)) {
    for (int i = 0; i < kFamilyCount; ++i)
        slots_[static_cast<size_t>(i)] = SFamilySlot::Initial(i);
}

bool DeviceRecord::SetFamilyIndex(int index) {
    if (index < 0 || index >= kFamilyCount)
        return false;
    familyIndex_ = index;
    return true;
}

const SFamilySlot& DeviceRecord::SlotOf(int familyIndex) const {
    // An index outside 0 to 3 yields the current family's slot instead of one past the array.
    if (familyIndex < 0 || familyIndex >= kFamilyCount)
        return Slot();
    return slots_[static_cast<size_t>(familyIndex)];
}

int DeviceRecord::ValidateRadioImage() const {
    return RadioImage::Validate(radioImage_, familyIndex_, ModbusCharBits());
}

int DeviceRecord::RadioBaudCode() const {
    return RadioBaudByteToCode(radioImage_[radio_offset::kBaud]);
}

uint8_t DeviceRecord::ModbusBaudToRadioByte() const {
    return BaudCodeToRadioByte(Slot().modbusBaudCode);
}

int DeviceRecord::ModbusCharBits() const {
    if (familyIndex_ != kIoClientFamily)
        return 0;
    const SFamilySlot& s = Slot();
    // Starts from 8 and adds one bit each for eight data bits, for two stop bits and for any
    // parity. The slot defaults (eight data bits, no parity, two stop bits) give 8+1+1+0 = 10.
    return 8 + (s.modbusDataBits != 0 ? 1 : 0) + (s.modbusStopBits != 0 ? 1 : 0) +
           (s.modbusParity != 0 ? 1 : 0);
}

}  // namespace kestrune
