#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kestrune {

// The per-user settings store as the core sees it: values under a section and a key, read with
// a default and written back. The windowed programs provide it over their settings store; tests
// and the command-line tool use MemoryProfile.
//
// Reading an integer from a value stored as text parses the whole text as a decimal number
// (the default when it is not one); reading text from a stored integer gives its decimal form.
class Profile {
public:
    virtual ~Profile() = default;

    virtual std::string GetProfileString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const = 0;
    virtual int GetProfileInt(std::string_view section, std::string_view key,
                              int defaultValue) const = 0;
    // False when the store could not keep the value.
    virtual bool WriteProfileString(std::string_view section, std::string_view key,
                                    std::string_view value) = 0;
    virtual bool WriteProfileInt(std::string_view section, std::string_view key, int value) = 0;
};

// Parses a whole text as a decimal integer (optional sign, surrounding blanks allowed).
bool ParseProfileInt(std::string_view text, int& value);

// A profile held in memory. Thread-safe.
class MemoryProfile final : public Profile {
public:
    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const override;
    int GetProfileInt(std::string_view section, std::string_view key,
                      int defaultValue) const override;
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) override;

    bool Contains(std::string_view section, std::string_view key) const;

private:
    using Key = std::pair<std::string, std::string>;
    using Value = std::variant<std::string, int>;
    mutable std::mutex lock_;
    std::map<Key, Value> values_;
};

}  // namespace kestrune
