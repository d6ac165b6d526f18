#pragma once

#include <optional>
#include <string>

namespace kestrune {

// What the calibration pages accept before they write anything: an entry the device cannot
// hold or the channel cannot measure is refused with a message that names the entry and says
// why; a calibration that would change a reading implausibly much is written only when the
// technician confirms it.
namespace entry {

// Engineering values, ranges and biases: a register holds about seven digits, and the pages
// show three decimals, so larger magnitudes are no measurement.
inline constexpr float kMaxEngineering = 1.0e7f;
// The analog output is a 4-20 mA current loop: a meter on it reads 0 to at most 24 mA.
inline constexpr float kLoopMaxMa = 24.0f;
inline constexpr float kLevelMinMa = 4.0f;   // the output's minimum level, nominal
inline constexpr float kLevelMaxMa = 20.0f;  // and its maximum level
// An RTD (PT100, -200 to 850 °C) measures over 1050 °C: a larger bias is no correction.
inline constexpr float kRtdSpanC = 1050.0f;
// A bias change beyond this is a sensor or wiring fault more likely than a calibration.
inline constexpr float kRtdPlausibleC = 10.0f;
// A calibration whose gain lies outside this band, or whose offset exceeds half the span, is
// written only when confirmed.
inline constexpr float kMinGain = 0.5f;
inline constexpr float kMaxGain = 2.0f;

// The message for a refused entry: "<entry>: <why>. Nothing was written to the device."
std::string Refusal(const std::string& entry, const std::string& why);

// A finite value of magnitude at most limit; else the refusal. unit follows the numbers in
// the message ("mA", or empty).
std::optional<std::string> Magnitude(const std::string& entry, float value, float limit,
                                     const std::string& unit = {});
// A finite value within [low, high]; else the refusal.
std::optional<std::string> Within(const std::string& entry, float value, float low, float high,
                                  const std::string& unit = {});

// The question asked before a calibration that changes a reading by more than the plausible
// band: nothing when gain and offset are plausible for span (gain 1 and offset 0 leave the
// reading as it was). what names the channel ("the reading of AI 1").
std::optional<std::string> ImplausibleChange(const std::string& what, float gain, float offset,
                                             float span, const std::string& unit = {});

}  // namespace entry
}  // namespace kestrune
