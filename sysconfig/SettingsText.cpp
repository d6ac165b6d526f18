/*
 * Reads and writes the "key=value comment" system settings text of a family page through
 * SettingsTextTable in three phases: build the family's entries, fill them from the page, then
 * either format them or parse text into them and hand them back to the page. The two free pairs do
 * the same over a page or over a throwaway page built from the device record. Parsing matches keys
 * by substring and takes only values that start with a number, so unmatched or malformed lines
 * leave entries as they were.
 */
#include "sysconfig/SettingsText.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrune {

namespace {

// With the terminating NUL this sizes Format's 80-byte line buffer; snprintf cuts anything longer.
constexpr size_t kMaxLine = 79;

// The numeric part right after the "=" as a "%f" read takes it; 0 when there is none.
float ReadFloat(std::string_view text) {
    // Only the first 64 characters are copied, enough for any number, so a long text is not copied
    // for each key.
    std::string copy(text.substr(0, 64));
    return std::strtof(copy.c_str(), nullptr);
}

// The integer right after the "="; a number beyond the int range is held at its end (it never
// wraps round to a value the device could take).
int ReadWholeNumber(std::string_view text) {
    const std::string copy(text.substr(0, 64));
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    // strtoll holds overflow at its own limits, and the clamp then keeps the value inside int,
    // e.g. "5000000000" gives 2147483647.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool StartsWithNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Leading whitespace and one sign are allowed: "  -3" passes, while "abc", "-" and an empty
    // text do not.
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

SettingsTextTable::SettingsTextTable(int familyIndex) : familyIndex_(familyIndex) {
    const FamilyTraits& traits = TraitsOf(familyIndex);
    // A family whose traits have no productComment gets an empty table, and every later phase
    // returns early on it.
    if (!traits.productComment)
        return;
    entries_ = {
        {"ScProduct", TextTableEntry::kInteger, 0, 0, traits.productComment},
        {"ScBaud", TextTableEntry::kInteger, 0, 0,
         "(0-1200,1-2400,2-4800,3-9600,4-19200,5-38400,6-57600,7-115200)"},
        {"ScSleep", TextTableEntry::kInteger, 0, 0, "(volts*10)"},
        {"ScWake", TextTableEntry::kInteger, 0, 0, "(volts*10)"},
    };
    if (familyIndex != kIoClientFamily)
        return;
    entries_.insert(
        entries_.end(),
        {
            {"MbAddress", TextTableEntry::kInteger, 0, 0, "(decimal)"},
            {"MbMode", TextTableEntry::kInteger, 0, 0, "(0-ASCII,1-FSRTU)"},
            {"MbBits", TextTableEntry::kInteger, 0, 0, "(0-7 bits,1-8 bits)"},
            {"MbParity", TextTableEntry::kInteger, 0, 0, "(0-none,1-even,2-odd)"},
            {"MbStopBits", TextTableEntry::kInteger, 0, 0, "(0-1 stop bit,1-2 stop bits)"},
            {"MbRtdUnits", TextTableEntry::kInteger, 0, 0, "(0-metric,1-english)"},
            {"MbHostTimeout", TextTableEntry::kInteger, 0, 0, "(seconds)"},
        });
}

TextTableEntry* SettingsTextTable::Find(std::string_view key) {
    for (TextTableEntry& e : entries_)
        if (key == e.key)
            return &e;
    return nullptr;
}

void SettingsTextTable::FillFrom(const SystemConfigModel& page) {
    if (entries_.empty())
        return;
    // Find cannot return null here: the constructor always adds all four Sc entries together, and
    // the Mb entries exactly when the family is kIoClientFamily.
    Find("ScProduct")->value = familyIndex_;
    Find("ScBaud")->value = page.maintBaud;
    Find("ScSleep")->value = page.sleepTenths;
    Find("ScWake")->value = page.wakeTenths;
    if (familyIndex_ != kIoClientFamily)
        return;
    Find("MbAddress")->value = page.address.GetValue();
    Find("MbMode")->value = page.modbusMode;
    Find("MbBits")->value = page.dataBits;
    Find("MbParity")->value = page.parity;
    Find("MbStopBits")->value = page.stopBits;
    Find("MbRtdUnits")->value = page.units;
    Find("MbHostTimeout")->value = page.hostTimeout.GetValue();
}

void SettingsTextTable::TakeInto(SystemConfigModel& page, MessageBoxes& messages) const {
    if (entries_.empty())
        return;
    auto value = [this](const char* key) {
        // The const_cast is only there to reuse the non-const Find; the entry is only read.
        return const_cast<SettingsTextTable*>(this)->Find(key)->value;
    };
    // ScProduct is never taken back, so text naming another family does not change the page's
    // family.
    page.maintBaud = value("ScBaud");
    page.TakeBatteryFromFile(value("ScSleep"), value("ScWake"), messages);
    if (familyIndex_ != kIoClientFamily)
        return;
    // The numbers as the file gives them: one the device cannot take shows red and makes the
    // page invalid, rather than being cut to the bits that fit.
    page.address.SetText(std::to_string(value("MbAddress")));
    page.modbusMode = value("MbMode");
    page.dataBits = value("MbBits");
    page.parity = value("MbParity");
    page.stopBits = value("MbStopBits");
    page.units = value("MbRtdUnits");
    page.hostTimeout.SetText(std::to_string(value("MbHostTimeout")));
}

std::string SettingsTextTable::Format() const {
    std::string text;
    for (const TextTableEntry& e : entries_) {
        char line[kMaxLine + 1];
        // Every entry the constructor builds is kInteger, so the %f branch serves only kFloat
        // entries.
        if (e.kind == TextTableEntry::kFloat)
            std::snprintf(line, sizeof line, "%s=%f %s\r\n", e.key,
                          static_cast<double>(e.floatValue), e.comment);
        else
            std::snprintf(line, sizeof line, "%s=%d %s\r\n", e.key, e.value, e.comment);
        text += line;
    }
    return text;
}

int SettingsTextTable::Parse(std::string_view text) {
    int taken = 0;
    size_t from = 0;
    while (from < text.size()) {
        const size_t equals = text.find('=', from);
        if (equals == std::string_view::npos)
            break;
        // The key part: everything since the previous "=", so after the first line it also
        // holds the rest of the line before.
        const std::string_view keyPart = text.substr(from, equals - from);
        const std::string_view valueText = text.substr(equals + 1);
        for (TextTableEntry& e : entries_) {
            // The first entry in table order whose key appears in keyPart wins; the loop stops
            // there whether or not a number followed.
            if (keyPart.find(e.key) == std::string_view::npos)
                continue;
            // A value that does not start with a number leaves the entry unchanged and is not
            // counted.
            if (StartsWithNumber(valueText)) {
                if (e.kind == TextTableEntry::kFloat)
                    e.floatValue = ReadFloat(valueText);
                else
                    e.value = ReadWholeNumber(valueText);
                ++taken;
            }
            break;
        }
        // The next search starts just past this "=", which is why the next keyPart carries this
        // value and its comment.
        from = equals + 1;
    }
    return taken;
}

std::string SaveSystemText(const SystemConfigModel& page) {
    SettingsTextTable table(page.FamilyIndex());
    table.FillFrom(page);
    return table.Format();
}

void LoadSystemText(std::string_view text, SystemConfigModel& page, MessageBoxes& messages) {
    SettingsTextTable table(page.FamilyIndex());
    // With no table the page is left untouched.
    if (table.Entries().empty())
        return;
    // Filling first lets keys missing from the text keep the page's values, since TakeInto writes
    // every entry back.
    table.FillFrom(page);
    table.Parse(text);
    table.TakeInto(page, messages);
}

std::string FormatSystemSettings(const DeviceRecord& record) {
    // A page for the record's family lets the record go through the same table and range handling
    // as the page.
    SystemConfigModel page(record.GetFamilyIndex());
    page.ShowValues(record);
    return SaveSystemText(page);
}

void ParseSystemSettings(std::string_view text, DeviceRecord& record, MessageBoxes& messages) {
    SystemConfigModel page(record.GetFamilyIndex());
    page.ShowValues(record);
    LoadSystemText(text, page, messages);
    // The page's values, with the text's edits applied, go back into the record.
    page.StoreValues(record);
}

}  // namespace kestrune
