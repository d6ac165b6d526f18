/*
 * MemoryProfile keeps each value under a (section, key) pair as either text or an integer,
 * whichever write came last, and converts between the two forms when read. Every method holds the
 * one mutex for its whole lookup or write, so calls from several threads each see a whole value.
 * ParseProfileInt is the text-to-integer path that GetProfileInt relies on.
 */
#include "link/Profile.h"

#include <charconv>

namespace kestrune {

// Blanks are trimmed and a leading '+' is dropped, because from_chars accepts '-' but not '+'. For
// example, " +42\n" becomes "42" and gives 42. On any failure, value is left untouched.
bool ParseProfileInt(std::string_view text, int& value) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    int parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Trailing text ("12a") and overflow (result_out_of_range) both fail here.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

std::string MemoryProfile::GetProfileString(std::string_view section, std::string_view key,
                                            std::string_view defaultValue) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(Key(section, key));
    if (it == values_.end())
        return std::string(defaultValue);
    if (const int* number = std::get_if<int>(&it->second))
        return std::to_string(*number);
    return std::get<std::string>(it->second);
}

int MemoryProfile::GetProfileInt(std::string_view section, std::string_view key,
                                 int defaultValue) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(Key(section, key));
    if (it == values_.end())
        return defaultValue;
    if (const int* number = std::get_if<int>(&it->second))
        return *number;
    int parsed = defaultValue;
    // A stored " 7 " reads as 7, and a stored "abc" reads as defaultValue.
    return ParseProfileInt(std::get<std::string>(it->second), parsed) ? parsed : defaultValue;
}

bool MemoryProfile::WriteProfileString(std::string_view section, std::string_view key,
                                       std::string_view value) {
    std::lock_guard<std::mutex> guard(lock_);
    // This replaces an integer stored under the same key, so a later GetProfileInt has to parse
    // the text.
    values_[Key(section, key)] = std::string(value);
    // A write to memory cannot be refused.
    return true;
}

bool MemoryProfile::WriteProfileInt(std::string_view section, std::string_view key, int value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[Key(section, key)] = value;
    return true;
}

bool MemoryProfile::Contains(std::string_view section, std::string_view key) const {
    std::lock_guard<std::mutex> guard(lock_);
    return values_.count(Key(section, key)) != 0;
}

}  // namespace kestrune
