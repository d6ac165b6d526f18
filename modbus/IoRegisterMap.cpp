/*
 * Holds the table of named I/O client registers in number order and answers lookups on it.
 * FindIoRegister binary-searches the table. IoReadForm and IoWriteForm take a named item's class
 * and size for that access, and otherwise fall back to the range rules, with ClassSize giving the
 * size. A static_assert proves at compile time that the table is strictly increasing, which the
 * binary search relies on.
 */
#include "modbus/IoRegisterMap.h"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

using C = IoItemClass;

// A float item that always reads, writes only when asked, and is 4 bytes.
constexpr IoRegister Float(uint16_t number, const char* name, bool writable) {
    return {number, name, C::Float, writable ? C::Float : C::None, 4};
}

// Entries must stay in increasing number order: RTD 1 is 79–80, AI 1 is 83–84, the zeros are
// 91–94, and the analog output block runs 111–119 before the option word 144.
constexpr std::array kMap = {
    io::kIdentity,
    io::kEepromWrites,
    io::kResponseDelay,
    Float(io::RtdAux(0), "RTD 1 auxiliary", false),
    Float(io::RtdTemperature(0), "RTD 1 temperature", false),
    Float(io::RtdAux(1), "RTD 2 auxiliary", false),
    Float(io::RtdTemperature(1), "RTD 2 temperature", false),
    Float(io::AiScaled(0), "AI 1 scaled input", false),
    Float(io::AiValue(0), "AI 1 value", false),
    Float(io::AiScaled(1), "AI 2 scaled input", false),
    Float(io::AiValue(1), "AI 2 value", false),
    Float(io::AiScaled(2), "AI 3 scaled input", false),
    Float(io::AiValue(2), "AI 3 value", false),
    Float(io::AiScaled(3), "AI 4 scaled input", false),
    Float(io::AiValue(3), "AI 4 value", false),
    IoRegister{io::AiZero(0), "AI 1 zero", C::None, C::Record, io::kZeroRecordSize},
    IoRegister{io::AiZero(1), "AI 2 zero", C::None, C::Record, io::kZeroRecordSize},
    IoRegister{io::AiZero(2), "AI 3 zero", C::None, C::Record, io::kZeroRecordSize},
    IoRegister{io::AiZero(3), "AI 4 zero", C::None, C::Record, io::kZeroRecordSize},
    IoRegister{io::kAoMinimum, "AO to minimum", C::None, C::Float, 4},
    IoRegister{io::kAoMaximum, "AO to maximum", C::None, C::Float, 4},
    IoRegister{io::kAoValue, "AO value", C::None, C::Float, 4},
    Float(io::RtdBias(0), "RTD 1 bias", true),
    Float(io::RtdBias(1), "RTD 2 bias", true),
    IoRegister{io::AiBias(0), "AI 1 bias", C::None, C::Float, 4},
    IoRegister{io::AiRecord(0), "AI 1 calibration", C::Record, C::Record,
               io::kCalibrationRecordSize},
    IoRegister{io::AiBias(1), "AI 2 bias", C::None, C::Float, 4},
    IoRegister{io::AiRecord(1), "AI 2 calibration", C::Record, C::Record,
               io::kCalibrationRecordSize},
    IoRegister{io::AiBias(2), "AI 3 bias", C::None, C::Float, 4},
    IoRegister{io::AiRecord(2), "AI 3 calibration", C::Record, C::Record,
               io::kCalibrationRecordSize},
    IoRegister{io::AiBias(3), "AI 4 bias", C::None, C::Float, 4},
    IoRegister{io::AiRecord(3), "AI 4 calibration", C::Record, C::Record,
               io::kCalibrationRecordSize},
    Float(111, "AO mA at minimum", true),
    Float(112, "AO mA at maximum", true),
    Float(113, "AO engineering minimum", true),
    Float(114, "AO engineering maximum", true),
    Float(115, "AO bias", true),
    Float(116, "AO initial fraction", true),
    Float(117, "AO fraction", true),
    Float(118, "AO engineering value", true),
    Float(119, "AO mA", true),
    io::kOptionWord,
};

// Uses >=, so a repeated number fails the check as well as one out of order.
constexpr bool InNumberOrder() {
    for (size_t i = 1; i < kMap.size(); ++i) {
        if (kMap[i - 1].number >= kMap[i].number)
            return false;
    }
    return true;
}
static_assert(InNumberOrder(), "the register map is kept in number order, without repeats");

// Gives 0 bytes for None, Text or Record, but the range rules never return those classes.
IoItemForm FormOf(IoItemClass itemClass) {
    return {itemClass, ClassSize(itemClass)};
}

}  // namespace

std::span<const IoRegister> IoRegisters() {
    return kMap;
}

// lower_bound stops at the first entry not below the number, so an absent number may land on a
// larger entry; the equality test turns that into null.
const IoRegister* FindIoRegister(uint16_t number) {
    auto it = std::lower_bound(kMap.begin(), kMap.end(), number,
                               [](const IoRegister& r, uint16_t n) { return r.number < n; });
    return it != kMap.end() && it->number == number ? &*it : nullptr;
}

// 78 and 144 are tested first because 144 would otherwise fall under the byte rule, and 136–139
// come before it for the same reason: 133 is Byte, 137 is Long, 144 is Word.
IoItemClass RangeReadClass(uint16_t number) {
    if (number == 78 || number == 144)
        return C::Word;
    if ((number >= 70 && number <= 77) || (number >= 136 && number <= 139))
        return C::Long;
    if (number >= 132)
        return C::Byte;
    return C::Float;
}

// Writes have no long or wide byte range: only 140–143 are bytes, and 78 and 144 are words.
IoItemClass RangeWriteClass(uint16_t number) {
    if (number == 78 || number == 144)
        return C::Word;
    if (number >= 140 && number <= 143)
        return C::Byte;
    return C::Float;
}

size_t ClassSize(IoItemClass itemClass) {
    switch (itemClass) {
        case C::Byte:
            return 1;
        case C::Word:
            return 2;
        case C::Long:
        case C::Float:
            return 4;
        case C::None:
        case C::Text:
        case C::Record:
            break;
    }
    return 0;
}

// Register 1 reads as Text of 12 bytes. AI 1 zero (91) has no read class, so it reads by the range
// rule as a 4-byte Float, though it writes as an 8-byte Record.
IoItemForm IoReadForm(uint16_t number) {
    const IoRegister* named = FindIoRegister(number);
    if (named && named->readClass != C::None)
        return {named->readClass, named->size};
    return FormOf(RangeReadClass(number));
}

// Register 77 is named but has no write class, so writing it falls back to the range rule: a
// 4-byte Float.
IoItemForm IoWriteForm(uint16_t number) {
    const IoRegister* named = FindIoRegister(number);
    if (named && named->writeClass != C::None)
        return {named->writeClass, named->size};
    return FormOf(RangeWriteClass(number));
}

}  // namespace kestrune
