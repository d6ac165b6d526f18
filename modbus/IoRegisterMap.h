#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune {

// How one item of the wireless I/O client reads or writes: its type, which fixes how its bytes
// are shown and parsed.
enum class IoItemClass : uint8_t {
    None,    // no such access
    Byte,    // 1 byte
    Word,    // unsigned 16-bit
    Long,    // signed 32-bit
    Float,   // IEEE-754 single precision
    Text,    // characters, ended by a zero byte when shorter
    Record,  // a record of several fields
};

// One numbered Modbus item of the I/O client. Every item of a request has the same size.
struct IoRegister {
    uint16_t number = 0;
    const char* name = "";
    IoItemClass readClass = IoItemClass::None;
    IoItemClass writeClass = IoItemClass::None;
    size_t size = 0;  // bytes of one item
};

// The I/O client's register map, shared by the calibration program (CWioDevice), the
// utility's old-firmware path (IoRegisterClient) and the command-line tool. The simulated
// I/O client keeps a copy of its own, so that the two can catch each other's mistakes.
namespace io {

inline constexpr IoRegister kIdentity{1, "identity", IoItemClass::Text, IoItemClass::None, 12};
inline constexpr IoRegister kEepromWrites{77, "EEPROM writes", IoItemClass::Long, IoItemClass::None,
                                          4};
inline constexpr IoRegister kResponseDelay{78, "response delay", IoItemClass::Word,
                                           IoItemClass::Word, 2};
inline constexpr IoRegister kOptionWord{144, "option word", IoItemClass::Word, IoItemClass::Word,
                                        2};

inline constexpr int kAnalogInputs = 4;
inline constexpr int kRtds = 2;
inline constexpr size_t kZeroRecordSize = 8;
inline constexpr size_t kCalibrationRecordSize = 45;

// Analog input i (0 to 3).
constexpr uint16_t AiScaled(int i) {
    return static_cast<uint16_t>(83 + 2 * i);
}
constexpr uint16_t AiValue(int i) {
    return static_cast<uint16_t>(84 + 2 * i);
}
constexpr uint16_t AiZero(int i) {
    return static_cast<uint16_t>(91 + i);
}
constexpr uint16_t AiBias(int i) {
    return static_cast<uint16_t>(103 + 2 * i);
}
constexpr uint16_t AiRecord(int i) {
    return static_cast<uint16_t>(104 + 2 * i);
}

// RTD input i (0 or 1): an unnamed value, the temperature and the bias.
constexpr uint16_t RtdAux(int i) {
    return static_cast<uint16_t>(79 + 2 * i);
}
constexpr uint16_t RtdTemperature(int i) {
    return static_cast<uint16_t>(80 + 2 * i);
}
constexpr uint16_t RtdBias(int i) {
    return static_cast<uint16_t>(101 + i);
}

// Analog output.
inline constexpr uint16_t kAoMinimum = 95;
inline constexpr uint16_t kAoMaximum = 96;
inline constexpr uint16_t kAo97 = 97;
inline constexpr uint16_t kAoValue = 98;
inline constexpr uint16_t kAo99 = 99;
inline constexpr uint16_t kAo100 = 100;
// 111 to 119: mA at minimum, mA at maximum, engineering minimum and maximum, bias, initial
// fraction, then the conversion cells fraction, engineering value and mA.
inline constexpr uint16_t kAoBlock = 111;
inline constexpr uint16_t kAoBlockCount = 9;
inline constexpr uint16_t kAoCalibrationCount = 6;
inline constexpr uint16_t kAoConversions = 117;
inline constexpr uint16_t kAoConversionCount = 3;

}  // namespace io

// Every item the map names, in number order.
std::span<const IoRegister> IoRegisters();
// The named item with this number; null when the map names none.
const IoRegister* FindIoRegister(uint16_t number);

// How a register reads and writes when the map names no item there, by the ranges the Modbus
// test page uses: reading, 78 and 144 are words, 70 to 77 and 136 to 139 signed 32-bit, other
// registers from 132 on single bytes, every other a float; writing, 78 and 144 are words, 140
// to 143 bytes, every other a float.
IoItemClass RangeReadClass(uint16_t number);
IoItemClass RangeWriteClass(uint16_t number);
// Bytes of an item of a class that has one fixed size (Byte, Word, Long, Float); 0 otherwise.
size_t ClassSize(IoItemClass itemClass);

// How any register reads or writes: the named item's class and size, or else the range rule.
// A named item without that access falls back to the range rule as well.
struct IoItemForm {
    IoItemClass itemClass = IoItemClass::Float;
    size_t size = 4;
};
IoItemForm IoReadForm(uint16_t number);
IoItemForm IoWriteForm(uint16_t number);

}  // namespace kestrune
