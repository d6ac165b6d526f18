/*
 * Holds the trend as a deque in time order. Add appends at the back and trims the front, and
 * ValueSpan and AxisSpan scan what is left for the plot.
 */
#include "calibration/TrendRing.h"

#include <algorithm>

namespace kestrune {

void CTrendRing::Add(int64_t timeMs, float value) {
    // Only a strictly earlier time clears the history; a time equal to the newest one is kept.
    if (!points_.empty() && timeMs < points_.back().timeMs)
        points_.clear();
    points_.push_back({timeMs, value});
    // With a 60000 ms window and the newest point at 100000, points before 40000 are dropped and a
    // point at exactly 40000 stays. The point just added keeps the deque from becoming empty.
    while (points_.front().timeMs < timeMs - windowMs_)
        points_.pop_front();
}

std::optional<CTrendRing::Span> CTrendRing::ValueSpan() const {
    if (points_.empty())
        return std::nullopt;
    Span span{points_.front().value, points_.front().value};
    for (const Point& p : points_) {
        span.low = std::min(span.low, p.value);
        span.high = std::max(span.high, p.value);
    }
    return span;
}

std::optional<CTrendRing::Span> CTrendRing::AxisSpan(float minimumSpan) const {
    std::optional<Span> span = ValueSpan();
    if (span && span->high - span->low < minimumSpan) {
        // The two halves are added separately so that low + high cannot overflow. With low 1.0,
        // high 1.2 and a minimum of 1.0, the middle is 1.1 and the axis runs from 0.6 to 1.6.
        const float middle = span->low / 2.0f + span->high / 2.0f;
        span->low = middle - minimumSpan / 2.0f;
        span->high = middle + minimumSpan / 2.0f;
    }
    return span;
}

}  // namespace kestrune
