/*
 * Turns the Test tab's list indices and edit texts into line settings and run numbers:
 * LineSettingsFromLists maps each list index to its setting, and ReadLinkTestEdits parses the
 * three edits with EditNumber, bounds each number and hands the bounded values back as text too.
 */
#include "linktest/LinkTestSettings.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "device/BaudCodes.h"
#include "linktest/Pattern.h"

namespace kestrune {

namespace {

// Leading blanks, a sign and digits; 0 when there are no digits. Saturates at the long range.
long EditNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Each step caps the value at INT_MAX, so a long run of digits stops growing instead of
        // overflowing; "99999999999" reads as INT_MAX.
        value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

LineSettings LineSettingsFromLists(int baudIndex, int dataBitsIndex, int parityIndex,
                                   int stopBitsIndex) {
    LineSettings settings;
    settings.baudRate = static_cast<uint32_t>(BaudCodeToRate(baudIndex));
    settings.dataBits = dataBitsIndex == 0 ? 7 : 8;
    // Index 0 and any index other than 1 or 2 give no parity.
    settings.parity = parityIndex == 1   ? Parity::Even
                      : parityIndex == 2 ? Parity::Odd
                                         : Parity::None;
    settings.stopBits = stopBitsIndex == 1 ? StopBits::Two : StopBits::One;
    return settings;
}

LinkTestNumbers ReadLinkTestEdits(const std::string& delay, const std::string& patternBytes,
                                  const std::string& patternCount) {
    LinkTestNumbers numbers;
    numbers.delayMs = static_cast<int>(std::max(0L, EditNumber(delay)));
    // An empty or unreadable edit reads as 0 and so becomes 4; "1000" becomes 256.
    numbers.patternBytes = static_cast<int>(
        std::clamp<long>(EditNumber(patternBytes), kMinPatternBytes, kMaxPatternBytes));
    const long count = EditNumber(patternCount);
    numbers.patternCount = count < 0 ? 1 : count;
    // The texts come from the bounded values, so a delay edit holding " -5" shows "0" afterwards.
    numbers.delayText = std::to_string(numbers.delayMs);
    numbers.bytesText = std::to_string(numbers.patternBytes);
    numbers.countText = std::to_string(numbers.patternCount);
    return numbers;
}

}  // namespace kestrune
