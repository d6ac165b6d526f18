#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "radio/RadioConfigForm.h"

namespace kestrune::radio {

inline constexpr const char* kRadioNotReadText = "\r\n   -----The Radio Has Not Been Read---";

// What the radio EEPROM viewer shows: the hex dump of the cached image (no character column),
// optionally with the form's pending edits merged in, and the bytes those edits change, to be
// drawn red.
struct EepromView {
    std::string text;
    std::vector<size_t> changed;  // image offsets, ascending
};

// Where the two hex digits of image byte i stand in the dump text.
constexpr size_t EepromDumpPosition(size_t i) {
    return 55 + 55 * (i / 16) + 6 + 3 * (i % 16);
}

// Builds the view. form is the radio form when the Radio Config tab exists (null otherwise);
// with withEdits its values are merged by the radio version's rules. The cached image is the
// same afterwards as before.
EepromView BuildEepromView(DeviceRecord& device, RadioConfigForm* form, bool withEdits);

}  // namespace kestrune::radio
