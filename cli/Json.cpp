#include "cli/Json.h"

#include <cmath>
#include <cstdio>

namespace kestrune::cli {

namespace {

// The lead byte fixes how many continuation bytes follow: C2 to DF one, E0 to EF two, F0 to F4
// three. C0, C1, 80 to BF and F5 to FF cannot start a sequence.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // For a one-byte text "\xC3": i is 0 and extra is 1, and 1 >= 1 rejects it before text[1]
        // would be read past the end.
        if (i + extra >= text.size() && extra > 0)
            return false;  // a sequence cut off by the end
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// keepHigh: bytes above 0x7F go out as they are (valid UTF-8), else as \u00XX (Latin-1).
std::string Quote(std::string_view text, bool keepHigh) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && !keepHigh)) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string JsonLatin1(std::string_view text) {
    return Quote(text, false);
}

std::string JsonString(std::string_view text) {
    return Quote(text, IsUtf8(text));
}

std::string JsonNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return "null";
    char text[64];
    // Worked examples: 10.5 with 2 decimals prints "10.50" and trims to "10.5"; 200 with 1 decimal
    // prints "200.0", then "200.", then "200"; -0.04 with 1 decimal ends as "-0" and is returned
    // as "0".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // Trimming happens only when there is a decimal point, so "200" printed with 0 decimals keeps
    // its zeros.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

void JsonObject::Key(std::string_view key) {
    // A comma goes before every key except the first, so the body never starts or ends with one.
    if (!body_.empty())
        body_ += ", ";
    body_ += JsonString(key);
    body_ += ": ";
}

JsonObject& JsonObject::Int(std::string_view key, long long value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Real(std::string_view key, double value, int decimals) {
    return Raw(key, JsonNumber(value, decimals));
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) {
    return Raw(key, "null");
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view latin1) {
    return Raw(key, JsonLatin1(latin1));
}

JsonObject& JsonObject::String(std::string_view key, std::string_view text) {
    return Raw(key, JsonString(text));
}

JsonObject& JsonObject::IntOrNull(std::string_view key, std::optional<long long> value) {
    return value ? Int(key, *value) : Null(key);
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    body_ += json;
    return *this;
}

JsonArray& JsonArray::Raw(std::string_view json) {
    if (!body_.empty())
        body_ += ", ";
    body_ += json;
    return *this;
}

}  // namespace kestrune::cli
