#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "radio/RadioFields.h"

namespace kestrune::radio {

// A byte edit whose text is not a number.
inline constexpr int kNotANumber = INT_MIN;

// What the radio form holds: one value per field of RadioFields(). Byte edits hold their number
// (out-of-range values are kept, they only make the page invalid), check boxes 0 or 1, combos
// their item index or -1 for no selection; hex and identifier fields hold their text.
struct FormValues {
    std::map<int, int> numbers;
    std::map<int, std::string> texts;

    int Get(int fieldId) const;
    void Set(int fieldId, int value) { numbers[fieldId] = value; }
    bool On(int fieldId) const { return Get(fieldId) != 0; }
    std::string Text(int fieldId) const;
};

// The fields only the "Admin" user level may change: every field but Network ID, RF Channel,
// Sync To Channel, Sync Channel, Baud Rate and Client Auto RF Channel, which stay editable at
// every level (the identifiers change at no level).
bool AdminOnlyField(int fieldId);

// The form's values as the image holds them.
FormValues ValuesFromImage(const RadioBytes& image);
// Overwrites in image the bytes and bits of every editable field with values; bits the table
// does not name and the identifier bytes stay as they are.
void StoreValuesInto(const FormValues& values, RadioBytes& image);

// The text a field shows: the number, the combo item ("" for none), "on"/"off", or the text.
std::string ValueText(const FieldDef& field, const FormValues& values);

enum class Colour : uint8_t { Normal, RedText, RedBackground };

struct ControlState {
    bool shown = true;
    bool enabled = true;
    Colour colour = Colour::Normal;
};

// Everything besides the values that the rules depend on.
struct PageContext {
    int versionTenths = 0;
    int familyIndex = 0;
    int modbusCharBits = 0;  // ModbusCharBits of the device record; 0 when not an I/O client
    bool restricted = false;
};

// The result of the showing, greying and colouring rules: a state per control (fields and the
// labels the rules grey, and kViewEepromButton of the host), and the page's validity with one
// line per broken rule.
struct PageState {
    std::map<int, ControlState> controls;
    bool valid = true;
    std::vector<std::string> problems;
    std::set<int> invalid;  // the fields a broken rule names

    const ControlState& Of(int controlId) const;
    // A field that a broken rule names.
    bool Flagged(int controlId) const { return invalid.count(controlId) != 0; }
};

// The host's "View EEPROM" button, which the user level enables or disables with the form.
inline constexpr int kViewEepromButton = 1107;

PageState EvaluatePage(const FormValues& values, const PageContext& context);
// The rules on the values of an image, for a freshly read radio.
PageState EvaluateImage(const RadioBytes& image, int familyIndex, int modbusCharBits,
                        bool restricted);

// Hex group texts ("0A 1B 2C"): two upper-case digits a group, single blanks between.
std::string HexGroupsText(const uint8_t* bytes, size_t count);
// Reads a hex text as groups: for each group the characters at 3 i and 3 i + 1 parsed as a hex
// number up to the first non-hex character; a group without a digit is nullopt.
std::vector<std::optional<uint8_t>> ReadHexGroups(const std::string& text, size_t groups);
// A whole hex text as the command line or a file gives it: exactly the given groups of two hex
// digits separated by single blanks, any case. The normalised (upper-case) text, or nullopt.
std::optional<std::string> NormaliseHexGroups(const std::string& text, size_t groups);

// One change of a hex group edit: the text before the change, the text and caret after it.
// Returns the text and caret to put back: only hex digits are taken, upper case, typed over
// the digit in place, the blanks stay, the text never gets shorter.
struct HexEdit {
    std::string text;
    size_t caret = 0;
};
HexEdit HexGroupTyping(const std::string& before, const std::string& after, size_t caret,
                       size_t groups);

// The radio form's model over the device record's cached radio image. It never talks to the
// device; the jobs in RadioConfigJobs.h do.
class RadioConfigForm {
public:
    explicit RadioConfigForm(DeviceRecord& device) : device_(device) {}

    FormValues& Values() { return values_; }
    const FormValues& Values() const { return values_; }
    DeviceRecord& Device() { return device_; }

    // Sets every value from the cached image.
    void ShowImage();
    // Merges the values into the cached image by the radio version's rules.
    void StoreEdits();
    // True when storing the values would change the cached image; the values then show what
    // the merge keeps and the cached image is unchanged.
    bool IsEdited();
    // Applies the rules; true when at least one value is invalid.
    bool RefreshControls();
    const PageState& State() const { return state_; }
    void SetRestricted(bool restricted);
    bool Restricted() const { return restricted_; }
    PageContext Context() const;
    // The Modbus character the rules check the radio against, while system settings that are
    // not written yet (loaded from a file) will change it; nullopt: the device record's.
    void SetModbusCharBits(std::optional<int> bits) { modbusCharBits_ = bits; }

    // Sets a hex field from a text; false, and nothing changes, when it is not hex groups.
    bool SetHexText(int fieldId, const std::string& text);

    // The rule handlers: each runs after the control's value changed, corrects the values when
    // the rule asks for it, refreshes the rules and returns the message to show (empty: none).
    std::string OnRfModeSelected();
    std::string OnDuplexSelected();
    std::string OnModemModeClicked();
    std::string OnRs485DeClicked();
    std::string OnParityModeClicked();

private:
    DeviceRecord& device_;
    FormValues values_ = ValuesFromImage(RadioBytes{});
    PageState state_;
    bool restricted_ = false;
    std::optional<int> modbusCharBits_;
};

}  // namespace kestrune::radio
