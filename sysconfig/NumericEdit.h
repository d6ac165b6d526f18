#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// The rules of the numeric edit fields, without a widget. A field never refuses a value: it
// keeps only digits out of what is typed, flags a number it cannot hold and lets its page show
// it in red and count itself invalid. The widgets (CByteEdit, CUint16Edit) and the radio form
// hold one of these and pass every text change through it.

// How a field's text is to be shown.
enum class EditColour { Normal, Invalid };

// True for the characters a numeric field lets the user type: decimal digits and backspace.
// Pasted text is not filtered.
bool IsNumericEditKey(char c);

// The text as a decimal integer: optional blanks, an optional sign, then digits; 0 when it does
// not start with a number. Values beyond 32 bits keep their low 32 bits, as a C "%d" read does.
int32_t ReadDecimal(std::string_view text);

// An 8-bit field with a set of allowed values (a range in practice).
class ByteEditModel {
public:
    ByteEditModel();

    // Allows minimum to maximum only (maximum below minimum becomes minimum) and tests the
    // current text again.
    void SetRange(uint8_t minimum, uint8_t maximum);
    uint8_t Minimum() const { return minimum_; }
    uint8_t Maximum() const { return maximum_; }
    // "Range = %d - %d".
    std::string RangeToolTip() const;

    // Shows the low byte of value in decimal; invalid when that byte is not allowed.
    void SetValue(int value);
    // The text as typed or pasted; invalid when its number is above 255 or not allowed.
    void SetText(std::string_view text);
    const std::string& Text() const { return text_; }
    // The text's number, low 8 bits (an invalid "300" gives 44; an empty text gives 0).
    uint8_t GetValue() const;
    bool IsInvalid() const { return invalid_; }
    EditColour Colour() const { return invalid_ ? EditColour::Invalid : EditColour::Normal; }
    bool IsAllowed(int value) const;

private:
    void Retest();

    std::array<bool, 256> allowed_{};
    uint8_t minimum_ = 0;
    uint8_t maximum_ = 255;
    bool invalid_ = false;
    std::string text_;
};

// A 16-bit field, 0 to 65535.
class Uint16EditModel {
public:
    // Shows the low 16 bits of value in decimal and clears the flag.
    void SetValue(int value);
    // Invalid when the text's number is above 65535.
    void SetText(std::string_view text);
    const std::string& Text() const { return text_; }
    // The text's number, low 16 bits.
    uint16_t GetValue() const;
    bool IsInvalid() const { return invalid_; }
    EditColour Colour() const { return invalid_ ? EditColour::Invalid : EditColour::Normal; }
    static constexpr const char* kRangeToolTip = "Range = 0-65535";

private:
    bool invalid_ = false;
    std::string text_;
};

}  // namespace kestrune
