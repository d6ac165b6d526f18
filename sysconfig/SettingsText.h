#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/UserInterface.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune {

// The system settings text that follows the radio dump in a radio configuration file (.cfg):
// one "key=value comment" line per entry of the family page's text table, CR LF ended. Family 1
// has no table and writes no lines.

struct TextTableEntry {
    enum Kind { kInteger = 0, kFloat = 2 };
    const char* key;
    Kind kind = kInteger;
    int value = 0;
    float floatValue = 0;
    const char* comment;
};

class SettingsTextTable {
public:
    // Phase 0: the entries of the family's table (none for family 1).
    explicit SettingsTextTable(int familyIndex);

    const std::vector<TextTableEntry>& Entries() const { return entries_; }
    // Phase 1: the values from the page.
    void FillFrom(const SystemConfigModel& page);
    // Phase 2: the values into the page (all but ScProduct); battery thresholds that do not fit
    // are told and replaced by the defaults.
    void TakeInto(SystemConfigModel& page, MessageBoxes& messages) const;

    // The lines, in table order: "%s=%d %s\r\n" (or "%s=%f %s\r\n"), each at most 79 characters.
    std::string Format() const;
    // Takes the value of every "key=value" found in text; keys the text lacks keep their value.
    // Returns how many values were taken.
    int Parse(std::string_view text);

    TextTableEntry* Find(std::string_view key);

private:
    int familyIndex_;
    std::vector<TextTableEntry> entries_;
};

// The settings text of the page (its values, written or not).
std::string SaveSystemText(const SystemConfigModel& page);
// Loads text into the page: its values are edits, for the device record and the device only when
// they are written. Keys the text lacks keep the page's values; a text whose ScProduct names
// another family loads its other keys into this page all the same.
void LoadSystemText(std::string_view text, SystemConfigModel& page, MessageBoxes& messages);

// The same over the device record's cache alone: the current family's settings as the record
// holds them (what a backup keeps), and a text taken straight into the record.
std::string FormatSystemSettings(const DeviceRecord& record);
void ParseSystemSettings(std::string_view text, DeviceRecord& record, MessageBoxes& messages);

}  // namespace kestrune
