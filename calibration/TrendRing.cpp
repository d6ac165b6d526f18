#include "calibration/TrendRing.h"

#include <algorithm>

namespace kestrune {

void CTrendRing::Add(int64_t timeMs, float value) {
    if (!points_.empty() && timeMs < points_.back().timeMs)
        points_.clear();
    points_.push_back({timeMs, value});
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

}  // namespace kestrune
