#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace kestrune {

// The recent history of one live reading: (time, value) pairs over a sliding window, oldest
// first. A point is dropped once it is older than the window measured from the newest point,
// so the ring never holds more than one window of readings whatever the refresh rate. Time
// only moves forward: a point stamped before the newest one starts the history anew (the
// clock was reset), so the window never shows a jump backwards.
class CTrendRing {
public:
    struct Point {
        int64_t timeMs;
        float value;
    };
    struct Span {
        float low;
        float high;
    };

    static constexpr int64_t kDefaultWindowMs = 60000;

    explicit CTrendRing(int64_t windowMs = kDefaultWindowMs) : windowMs_(windowMs) {}

    void Add(int64_t timeMs, float value);
    void Clear() { points_.clear(); }

    const std::deque<Point>& Points() const { return points_; }
    size_t Size() const { return points_.size(); }
    bool Empty() const { return points_.empty(); }
    int64_t WindowMs() const { return windowMs_; }
    // The lowest and highest value held; nothing when empty.
    std::optional<Span> ValueSpan() const;
    // The value axis for a plot: the span held, widened about its middle to at least
    // minimumSpan, so that a little noise does not fill the plot; nothing when empty.
    std::optional<Span> AxisSpan(float minimumSpan) const;

private:
    int64_t windowMs_;
    std::deque<Point> points_;
};

}  // namespace kestrune
