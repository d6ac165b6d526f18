#pragma once

#include <string>

#include "cli/Json.h"
#include "device/DeviceRecord.h"
#include "sysconfig/FamilyTraits.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune::cli {

// One setting as a script reads it, added to a JSON object.
inline void AddScriptValue(JsonObject& object, const ScriptValue& value) {
    switch (value.kind) {
        case ScriptValue::Kind::Text:
            object.Text(value.name, value.value);
            break;
        case ScriptValue::Kind::Null:
            object.Null(value.name);
            break;
        case ScriptValue::Kind::Number:
        case ScriptValue::Kind::Bool:
            object.Raw(value.name, value.value);
            break;
    }
}

// What "kestrune info --json" and "kestrune config show --json" print: the family (number and
// name) and the family's settings by name ({"family": 3, "familyName": "...", "settings":
// {...}}).
inline std::string DeviceSettingsJson(const DeviceRecord& record) {
    JsonObject settings;
    for (const ScriptValue& value : ScriptSettings(record))
        AddScriptValue(settings, value);
    return JsonObject()
        .Int("family", record.GetFamilyIndex() + 1)
        .Text("familyName", TraitsOf(record.GetFamilyIndex()).familyItem)
        .Raw("settings", settings.Str())
        .Str();
}

}  // namespace kestrune::cli
