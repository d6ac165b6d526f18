/*
 * Parses decimal text the way a 32-bit read does and models 8-bit and 16-bit fields. Each field
 * recomputes its invalid flag on every text or value change. The byte model also keeps a 256-entry
 * allowed table set by SetRange. That table is all true until a range is set.
 */
#include "sysconfig/NumericEdit.h"

#include <cctype>

namespace kestrune {

bool IsNumericEditKey(char c) {
    return (c >= '0' && c <= '9') || c == '\b';
}

int32_t ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Overflow wraps, so "4294967297" reads as 1.
    uint32_t value = 0;  // wraps like the 32-bit read it stands for
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

namespace {

// A number above limit in the text, looked at before any wrapping: "99999999999" is above 255.
bool AboveLimit(std::string_view text, uint32_t limit) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        return text[i] == '-' ? false : AboveLimit(text.substr(i + 1), limit);
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // The return comes as soon as the limit is passed, so the value never grows past limit *
        // 10 + 9 and long digit runs cannot overflow.
        if (value > limit)
            return true;
    }
    return false;
}

}  // namespace

ByteEditModel::ByteEditModel() {
    allowed_.fill(true);
}

void ByteEditModel::SetRange(uint8_t minimum, uint8_t maximum) {
    // SetRange(10, 5) allows only 10.
    if (maximum < minimum)
        maximum = minimum;
    minimum_ = minimum;
    maximum_ = maximum;
    for (int v = 0; v < 256; ++v)
        allowed_[static_cast<size_t>(v)] = v >= minimum && v <= maximum;
    Retest();
}

std::string ByteEditModel::RangeToolTip() const {
    return "Range = " + std::to_string(minimum_) + " - " + std::to_string(maximum_);
}

bool ByteEditModel::IsAllowed(int value) const {
    return value >= 0 && value <= 255 && allowed_[static_cast<size_t>(value)];
}

void ByteEditModel::SetValue(int value) {
    // Only the low byte is shown, so 300 shows "44", and the flag then depends on whether 44 is
    // allowed.
    const int low = value & 0xFF;
    text_ = std::to_string(low);
    invalid_ = !IsAllowed(low);
}

void ByteEditModel::SetText(std::string_view text) {
    text_ = std::string(text);
    Retest();
}

void ByteEditModel::Retest() {
    // A negative number reads as a large one in the field's unsigned terms.
    const int32_t number = ReadDecimal(text_);
    // "-1" is invalid because it is negative, and "300" because it is above the limit. Text with
    // no number, such as "abc", reads as 0 and is valid only when 0 is allowed.
    invalid_ = AboveLimit(text_, 255) || number < 0 || !IsAllowed(number);
}

uint8_t ByteEditModel::GetValue() const {
    return static_cast<uint8_t>(ReadDecimal(text_) & 0xFF);
}

void Uint16EditModel::SetValue(int value) {
    text_ = std::to_string(value & 0xFFFF);
    // Any low 16 bits fit the field, so the flag is always cleared.
    invalid_ = false;
}

void Uint16EditModel::SetText(std::string_view text) {
    text_ = std::string(text);
    // No allowed table applies here; only the limit and the sign matter.
    invalid_ = AboveLimit(text_, 65535) || ReadDecimal(text_) < 0;
}

uint16_t Uint16EditModel::GetValue() const {
    // An invalid "70000" gives 70000 & 0xFFFF = 4464.
    return static_cast<uint16_t>(ReadDecimal(text_) & 0xFFFF);
}

}  // namespace kestrune
