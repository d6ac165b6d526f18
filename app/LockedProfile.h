#pragma once

#include <mutex>

#include "link/Profile.h"

namespace kestrune {

// A profile shared by the window's thread and the job runner's worker: every call on the
// store underneath is made under one lock (a settings store object is not made for two
// threads at once).
class LockedProfile final : public Profile {
public:
    explicit LockedProfile(Profile& store) : store_(store) {}

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const override {
        std::lock_guard lock(lock_);
        return store_.GetProfileString(section, key, defaultValue);
    }
    int GetProfileInt(std::string_view section, std::string_view key,
                      int defaultValue) const override {
        std::lock_guard lock(lock_);
        return store_.GetProfileInt(section, key, defaultValue);
    }
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override {
        std::lock_guard lock(lock_);
        return store_.WriteProfileString(section, key, value);
    }
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) override {
        std::lock_guard lock(lock_);
        return store_.WriteProfileInt(section, key, value);
    }

private:
    Profile& store_;
    mutable std::mutex lock_;
};

}  // namespace kestrune
