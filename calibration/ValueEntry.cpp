#include "calibration/ValueEntry.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace kestrune {

std::string FormatValue(float value) {
    char digits[64];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                   std::chars_format::fixed, 3);
    std::string text = ec == std::errc() ? std::string(digits, end) : std::string("nan");
    if (text.size() < 9)
        text.insert(0, 9 - text.size(), ' ');
    return text;
}

float ParseEntry(std::string_view text) {
    text = text.substr(0, 19);
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Only decimal forms: no "inf", "nan" or hexadecimal.
    if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) ||
                               (text[at] == '.' && at + 1 < text.size() &&
                                std::isdigit(static_cast<unsigned char>(text[at + 1])))))
        return 0.0f;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                     std::chars_format::general);
    if (ec != std::errc() && ec != std::errc::result_out_of_range)
        return 0.0f;
    (void)end;
    const float result = static_cast<float>(negative ? -value : value);
    return std::isfinite(result) ? result : 0.0f;
}

CGetReadingModel::CGetReadingModel(CWioDevice& device, CalStatus& status, int input,
                                   std::string prompt, float initial, bool continuous)
    : device_(device),
      status_(status),
      input_(input),
      prompt_(prompt.empty() ? "Input Value" : std::move(prompt)),
      initial_(initial),
      continuous_(continuous) {}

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

void CGetReadingModel::Accept(std::string_view valueText) {
    entered_ = ParseEntry(valueText);
    result_ = ReadingResult::Accepted;
    timerRunning_ = false;
}

ReadingResult CGetReadingModel::HandBack(float& value, float& scaled, float& calibrated) const {
    if (result_ == ReadingResult::Accepted) {
        value = entered_;
        scaled = scaled_;
        calibrated = calibrated_;
    }
    return result_;
}

}  // namespace kestrune
