#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/TrafficLog.h"

namespace kestrune {

// What the log window shows: the traffic log's text as of the last refresh, never more than the
// log's own capacity, and for every part of it the moment it first appeared (for time stamps in
// a saved log). Used on the window's thread only.
class LogTextModel {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr size_t kCapacity = TrafficLog::kCapacity;

    // Takes the log's text and how much was ever appended to it in one go (under the log's
    // lock), notes the time for what is new, and tells the window.
    void Update(TrafficLog& log, TimePoint now = std::chrono::system_clock::now());
    const std::string& Text() const { return text_; }
    // Counts the updates, so a window can tell whether it is behind.
    uint64_t Version() const { return version_; }
    // Characters ever appended to the log as of the last update.
    uint64_t AppendedCount() const { return appended_; }

    // The lines of the text (split at CR LF, LF or CR), each with the time it first appeared.
    struct Line {
        std::string text;
        TimePoint seen;
    };
    std::vector<Line> Lines() const;

    // Called after every update.
    void SetChangedCallback(std::function<void()> callback) { changed_ = std::move(callback); }

private:
    struct Mark {
        uint64_t appended;  // the log held this many characters ever appended...
        TimePoint at;       // ...from this moment on
    };
    TimePoint SeenAt(uint64_t absoluteOffset) const;

    std::string text_;
    uint64_t appended_ = 0;
    uint64_t version_ = 0;
    std::deque<Mark> marks_;
    std::function<void()> changed_;
};

}  // namespace kestrune
