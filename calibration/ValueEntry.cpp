/*
 * Formats and reads the numbers of the calibration pages and holds the reading dialog's state.
 * FormatValue gives fixed three decimals padded to nine characters, and ValueText trims that text
 * or switches to the exponent form. ReadEntry checks typed text and gives a reason for any
 * refusal, and ParseEntry and CGetReadingModel::Accept build on it. CGetReadingModel is driven by
 * Open, then Now, SetContinuous, Tick and Accept, and HandBack hands the result over.
 */
#include "calibration/ValueEntry.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestrune {

std::string FormatValue(float value) {
    char digits[64];
    // to_chars does not depend on the locale, so the decimal point is always '.'.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                   std::chars_format::fixed, 3);
    std::string text = ec == std::errc() ? std::string(digits, end) : std::string("nan");
    // Short texts are padded on the left to nine characters: 1.5 gives "1.500" behind four blanks.
    // Longer texts are left as they are.
    if (text.size() < 9)
        text.insert(0, 9 - text.size(), ' ');
    return text;
}

std::string ValueText(float value) {
    // From 1e8 on, %g gives six significant digits: 3.40282e38 becomes "3.40282e+38".
    if (std::fabs(value) >= 1.0e8f) {  // beyond a register's digits: the exponent form
        char digits[32];
        std::snprintf(digits, sizeof digits, "%g", static_cast<double>(value));
        return digits;
    }
    const std::string text = FormatValue(value);
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text : text.substr(first);
}

SEntry ReadEntry(std::string_view text) {
    // Only blanks and tabs are trimmed; a newline counts as part of the text and so is refused.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {std::nullopt, "no number was entered"};
    const size_t last = text.find_last_not_of(" \t");
    const std::string_view number = text.substr(first, last - first + 1);
    // The text as the message quotes it: a long paste is cut short.
    const std::string quoted =
        "\"" + std::string(number.substr(0, 24)) + (number.size() > 24 ? "...\"" : "\"");
    size_t at = 0;
    if (number[0] == '+' || number[0] == '-')
        at = 1;
    // Only decimal forms: from_chars alone would take "inf", "nan" and "1e".
    const bool digitFirst =
        at < number.size() && (std::isdigit(static_cast<unsigned char>(number[at])) ||
                               (number[at] == '.' && at + 1 < number.size() &&
                                std::isdigit(static_cast<unsigned char>(number[at + 1]))));
    double value = 0.0;
    // from_chars takes a leading '-' but not a '+', so only the '+' is stepped over.
    const char* begin = number.data() + (number[0] == '+' ? 1 : 0);
    const char* end = number.data() + number.size();
    auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // stop != end refuses trailing text such as "12abc" or "12,5".
    if (!digitFirst || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return {std::nullopt, quoted + " is not a number"};
    // Out of range is either too large (refused) or too small (it is 0 to a register).
    if (ec == std::errc::result_out_of_range) {
        // Out of range with a '-' after the exponent is an underflow: "1e-400" becomes 0. Without
        // one, as in "1e400" or "-1e400", the number is too large.
        const size_t exponent = number.find_first_of("eE");
        if (exponent == std::string_view::npos ||
            number.find('-', exponent) == std::string_view::npos)
            return {std::nullopt, quoted + " is too large for the device's registers"};
        value = 0.0;
    }
    // A double that is finite but beyond float's range, such as 1e39, is refused here.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return {std::nullopt, quoted + " is too large for the device's registers"};
    return {static_cast<float>(value), {}};
}

float ParseEntry(std::string_view text) {
    // A refused text and "0" both give 0 here.
    return ReadEntry(text).value.value_or(0.0f);
}

CGetReadingModel::CGetReadingModel(CWioDevice& device, CalStatus& status, int input,
                                   std::string prompt, float initial, bool continuous)
    : device_(device),
      status_(status),
      input_(input),
      prompt_(prompt.empty() ? "Input Value" : std::move(prompt)),
      initial_(initial),
      continuous_(continuous) {}

// On failure, the previous readings and the reading text are kept.
bool CGetReadingModel::TakeReading() {
    if (!device_.ReadAiPair(input_)) {
        status_.ShowLinkFailed("ERROR-");
        return false;
    }
    status_.ShowConnected();
    scaled_ = device_.Ai(input_).scaled;
    calibrated_ = device_.Ai(input_).value;
    readingText_ = FormatValue(calibrated_);
    return true;
}

bool CGetReadingModel::Open() {
    // The result starts as Cancelled, so a dialog closed without OK reports it.
    result_ = ReadingResult::Cancelled;
    if (!TakeReading()) {
        result_ = ReadingResult::ReadingFailed;
        timerRunning_ = false;
        return false;
    }
    timerRunning_ = continuous_;
    return true;
}

void CGetReadingModel::Now() {
    // "Now" turns continuous mode off, so the shown reading stays the one just taken.
    continuous_ = false;
    timerRunning_ = false;
    TakeReading();
}

void CGetReadingModel::SetContinuous(bool on) {
    continuous_ = on;
    timerRunning_ = on;
}

void CGetReadingModel::Tick() {
    if (timerRunning_)
        TakeReading();
}

bool CGetReadingModel::Accept(std::string_view valueText) {
    const SEntry entry = ReadEntry(valueText);
    if (!entry.value) {
        // A refusal leaves the result as it was and does not stop the timer.
        problem_ = entry.problem;
        return false;
    }
    problem_.clear();
    entered_ = *entry.value;
    result_ = ReadingResult::Accepted;
    // The timer stops on acceptance, so the readings handed back are the last ones taken before
    // OK.
    timerRunning_ = false;
    return true;
}

ReadingResult CGetReadingModel::HandBack(float& value, float& scaled, float& calibrated) const {
    // Unless the result is Accepted, the three outputs are left untouched.
    if (result_ == ReadingResult::Accepted) {
        value = entered_;
        scaled = scaled_;
        calibrated = calibrated_;
    }
    return result_;
}

}  // namespace kestrune
