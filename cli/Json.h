#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::cli {

// The --json output of every command follows one style, which the schema file
// cli/kestrune-json.schema.json states and the manual page describes: keys in lowerCamelCase;
// values in real units, with the unit in the key where it is not evident ("maintBaud": 19200,
// "batterySleepVolts": 10.5, "rangeRefreshMs": 200); formats and types as the technician reads
// them ("8N1", "RS485"); the raw device code beside a value under "<name>Code" where a script
// may need it ("maintBaudCode": 4); null for a value the device holds but that means nothing.

// A JSON string literal of a device text: 8-bit characters, bytes above 0x7E taken as Latin-1.
std::string JsonLatin1(std::string_view text);
// A JSON string literal of a text of this machine (port names, descriptions, file names): kept
// as it is when it is valid UTF-8, otherwise every byte above 0x7F taken as Latin-1.
std::string JsonString(std::string_view text);
// A number with at most the given decimals, trailing zeros dropped ("10.5", "200"); null when
// it is not finite.
std::string JsonNumber(double value, int decimals);

// One JSON object, written key by key in the order the keys are added.
class JsonObject {
public:
    JsonObject& Int(std::string_view key, long long value);
    JsonObject& Real(std::string_view key, double value, int decimals);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    // A device text (Latin-1).
    JsonObject& Text(std::string_view key, std::string_view latin1);
    // A text of this machine (UTF-8 when valid).
    JsonObject& String(std::string_view key, std::string_view text);
    // An integer, or null when there is none.
    JsonObject& IntOrNull(std::string_view key, std::optional<long long> value);
    // A value written already (an object, an array).
    JsonObject& Raw(std::string_view key, std::string_view json);

    bool Empty() const { return body_.empty(); }
    std::string Str() const { return "{" + body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_;
};

// A JSON array of values written already.
class JsonArray {
public:
    JsonArray& Raw(std::string_view json);
    JsonArray& Text(std::string_view latin1) { return Raw(JsonLatin1(latin1)); }
    JsonArray& Int(long long value) { return Raw(std::to_string(value)); }
    std::string Str() const { return "[" + body_ + "]"; }

private:
    std::string body_;
};

}  // namespace kestrune::cli
