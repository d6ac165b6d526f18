/*
 * Builds the refusal messages and confirmation questions for values entered on the calibration
 * pages. Magnitude narrows to Within with a range symmetric about zero. Within refuses non-finite
 * or out-of-range values, and ImplausibleChange tests gain, then offset, and reports the first
 * problem as a question.
 */
#include "calibration/EntryChecks.h"

#include <cmath>

#include "calibration/ValueEntry.h"

namespace kestrune::entry {

namespace {

std::string WithUnit(float value, const std::string& unit) {
    // An empty unit gives the bare number, with no trailing space.
    return unit.empty() ? ValueText(value) : ValueText(value) + " " + unit;
}

}  // namespace

std::string Refusal(const std::string& entry, const std::string& why) {
    return entry + ": " + why + ". Nothing was written to the device.";
}

std::optional<std::string> Magnitude(const std::string& entry, float value, float limit,
                                     const std::string& unit) {
    // A limit of 24 accepts -24 to 24, both ends included.
    return Within(entry, value, -limit, limit, unit);
}

std::optional<std::string> Within(const std::string& entry, float value, float low, float high,
                                  const std::string& unit) {
    // NaN fails every comparison, so without this test it would pass the range check below.
    if (!std::isfinite(value))
        return Refusal(entry, "the value is not a finite number");
    if (value < low || value > high)
        return Refusal(entry, WithUnit(value, unit) + " lies outside " + WithUnit(low, unit) +
                                  " to " + WithUnit(high, unit));
    return std::nullopt;
}

std::optional<std::string> ImplausibleChange(const std::string& what, float gain, float offset,
                                             float span, const std::string& unit) {
    std::string change;
    // The tests run in order and only the first failing one is reported. A NaN gain lands in this
    // first branch.
    if (!std::isfinite(gain) || gain <= 0.0f)
        change = "reverses or flattens " + what;
    else if (gain < kMinGain || gain > kMaxGain)
        change = "changes " + what + " by more than a factor of 2 (gain " + ValueText(gain) + ")";
    else if (!std::isfinite(offset) || std::fabs(offset) > std::fabs(span) / 2.0f)
        change = "changes " + what + " by more than half its span (" + WithUnit(offset, unit) +
                 " on a span of " + WithUnit(std::fabs(span), unit) + ")";
    else
        return std::nullopt;
    return "This calibration " + change + ". Write it anyway?";
}

}  // namespace kestrune::entry
