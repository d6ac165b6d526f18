/*
 * Tests the byte and 16-bit numeric edit models: what text they show, what value they report and
 * when they flag the entry invalid, for typed text and for values set directly, plus the keys they
 * accept and their range tooltips. Out-of-range input is kept as shown and flagged rather than
 * rejected.
 */
#include <gtest/gtest.h>

#include "sysconfig/NumericEdit.h"

namespace kestrune {
namespace {

// One row per case: a field with a range, what reaches it, what it then holds.
TEST(NumericEdit, ByteFieldFlagsRatherThanRefuses) {
    struct Case {
        const char* what;
        int minimum, maximum;
        bool bySetValue;
        int setValue;
        const char* text;
        const char* shown;
        int value;
        bool invalid;
    };
    // Typed numbers past a byte wrap to their low byte: 300 - 256 = 44, 4294967340 - 2^32 = 44,
    // and -5 gives 256 - 5 = 251. Leading digits before letters count. An empty field reads 0 and
    // is invalid only when 0 is below the minimum.
    const Case cases[] = {
        {"empty field in range 2-255", 2, 255, false, 0, "", "", 0, true},
        {"empty field in range 0-255", 0, 255, false, 0, "", "", 0, false},
        {"typed past the limit", 0, 255, false, 0, "300", "300", 44, true},
        {"far past the limit", 0, 255, false, 0, "4294967340", "4294967340", 44, true},
        {"at the upper limit", 0, 255, false, 0, "255", "255", 255, false},
        {"below the range", 10, 20, false, 0, "9", "9", 9, true},
        {"above the range", 10, 20, false, 0, "21", "21", 21, true},
        {"inside the range", 10, 20, false, 0, "15", "15", 15, false},
        {"pasted minus sign", 0, 255, false, 0, "-5", "-5", 251, true},
        {"pasted letters after digits", 0, 255, false, 0, "12ab", "12ab", 12, false},
        {"pasted letters only", 1, 255, false, 0, "ab", "ab", 0, true},
        {"SetValue past a byte shows the low byte", 0, 255, true, 300, nullptr, "44", 44, false},
        {"SetValue outside the range", 10, 20, true, 5, nullptr, "5", 5, true},
        {"maximum below minimum becomes minimum", 30, 20, false, 0, "30", "30", 30, false},
        {"... and nothing else is allowed", 30, 20, false, 0, "31", "31", 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteEditModel edit;
        // The casts make each limit a byte, and every case keeps its limits within 0-255.
        edit.SetRange(static_cast<uint8_t>(c.minimum), static_cast<uint8_t>(c.maximum));
        if (c.bySetValue)
            edit.SetValue(c.setValue);
        else
            edit.SetText(c.text);
        EXPECT_EQ(edit.Text(), c.shown);
        EXPECT_EQ(edit.GetValue(), c.value);
        EXPECT_EQ(edit.IsInvalid(), c.invalid);
        EXPECT_EQ(edit.Colour(), c.invalid ? EditColour::Invalid : EditColour::Normal);
    }
}

TEST(NumericEdit, Uint16FieldAndTyping) {
    struct Case {
        const char* text;
        int value;
        bool invalid;
    };
    // 70000 wraps to 70000 - 65536 = 4464, and 99999999999 wraps to its low 16 bits, 59391. Both
    // stay flagged, while an empty field is 0 and valid.
    const Case cases[] = {{"", 0, false},     {"65535", 65535, false},
                          {"65536", 0, true}, {"70000", 4464, true},
                          {"0", 0, false},    {"99999999999", 59391, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Uint16EditModel edit;
        edit.SetText(c.text);
        EXPECT_EQ(edit.GetValue(), c.value);
        EXPECT_EQ(edit.IsInvalid(), c.invalid);
    }
    Uint16EditModel edit;
    edit.SetText("70000");
    edit.SetValue(70000);  // SetValue clears the flag and keeps 16 bits
    EXPECT_EQ(edit.Text(), "4464");
    EXPECT_FALSE(edit.IsInvalid());

    // Only digits and backspace can be typed.
    for (char c : std::string("0123456789\b")) {
        EXPECT_TRUE(IsNumericEditKey(c)) << int(c);
    }
    for (char c : std::string("aZ-+. ,e\t")) {
        EXPECT_FALSE(IsNumericEditKey(c)) << c;
    }

    ByteEditModel byte;
    byte.SetRange(2, 200);
    // The byte tooltip is built from the range that was set, while the 16-bit one is a fixed
    // constant.
    EXPECT_EQ(byte.RangeToolTip(), "Range = 2 - 200");
    EXPECT_STREQ(Uint16EditModel::kRangeToolTip, "Range = 0-65535");
}

}  // namespace
}  // namespace kestrune
