#include "calibration/AiCalModel.h"

#include <chrono>
#include <cstdio>

namespace kestrune {

namespace {

const char* const kPointNames[5] = {"Low", "25%", "50%", "75%", "100%"};
const char* const kPointCountNames[3] = {"2 Point", "3 Point", "5 Point"};

std::string Prompt(const char* format, int channel) {
    char text[64];
    std::snprintf(text, sizeof text, format, channel + 1);
    return text;
}

}  // namespace

CAiCalModel::CAiCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                         CalibrationLog* log)
    : device_(device), status_(status), dialogs_(dialogs), log_(log), trendNow_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

const char* CAiCalModel::PointPrompt(int k) {
    static const char* const prompts[5] = {
        "Enter Low Calibration Value", "Enter 25 pct Calibration Value",
        "Enter 50 pct Calibration Value", "Enter 75 pct Calibration Value",
        "Enter 100 pct Calibration Value"};
    return prompts[k];
}

const char* CAiCalModel::PointError(int k) {
    static const char* const errors[5] = {
        "ERROR: Low Cal Point Failed", "ERROR: 25% Cal Point Failed", "ERROR: 50% Cal Point Failed",
        "ERROR: 75% Cal Point Failed", "ERROR: 100% Cal Point Failed"};
    return errors[k];
}

int CAiCalModel::NextStep(int k, int pointCount) {
    switch (k) {
        case 0:
            return 4;
        case 4:
            return pointCount == kTwoPoint ? kWrite : (pointCount == kThreePoint ? 2 : 3);
        case 3:
            return 2;
        case 2:
            return pointCount == kThreePoint ? kWrite : 1;
        default:
            return kWrite;
    }
}

void CAiCalModel::Activate() {
    shown_ = true;
    Reload();
    ApplyUpdateRule();
}

void CAiCalModel::Deactivate() {
    shown_ = false;
    timerRunning_ = false;
}

void CAiCalModel::ApplyUpdateRule() {
    timerRunning_ = shown_ && update_;
}

void CAiCalModel::SetUpdate(bool checked) {
    update_ = checked;
    ApplyUpdateRule();
}

void CAiCalModel::SelectChannel(int channel) {
    if (channel < 0 || channel >= CWioDevice::kAnalogInputs)
        return;
    if (channel != channel_)
        trend_.Clear();
    channel_ = channel;
    Reload();
}

void CAiCalModel::ShowTargets() {
    for (int k = 0; k < 5; ++k) {
        target_[static_cast<size_t>(k)] = Target(k, range_);
        targetText_[static_cast<size_t>(k)] = FormatValue(target_[static_cast<size_t>(k)]);
    }
}

void CAiCalModel::Reload() {
    if (!device_.ReadAiInfo(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    const auto& ai = device_.Ai(channel_);
    valueText_ = FormatValue(ai.value);
    scaledText_ = FormatValue(ai.scaled);
    bias_ = ai.record.bias;
    biasText_ = FormatValue(bias_);
    for (size_t k = 0; k < 5; ++k) {
        userValue_[k] = ai.record.userValues[k];
        entryText_[k] = FormatValue(userValue_[k]);
        recordReading_[k] = ai.record.readings[k];
    }
    range_ = userValue_[4] - userValue_[0];
    rangeText_ = FormatValue(range_);
    ShowTargets();
    stepButton_ = 0;
}

void CAiCalModel::Tick() {
    if (!timerRunning_)
        return;
    if (!device_.ReadAiValue(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    valueText_ = FormatValue(device_.Ai(channel_).value);
    trend_.Add(trendNow_(), device_.Ai(channel_).value);
}

void CAiCalModel::PressPoint(int k) {
    if (k < 0 || k > 4 || k != stepButton_)
        return;  // only the enabled button can be pressed
    timerRunning_ = false;
    float value = target_[static_cast<size_t>(k)];
    float scaled = 0.0f;
    float calibrated = 0.0f;
    const ReadingResult result =
        dialogs_.GetReading(channel_, PointPrompt(k), value, scaled, calibrated, update_);
    ApplyUpdateRule();
    if (result == ReadingResult::Cancelled)
        return;
    if (result == ReadingResult::ReadingFailed) {
        status_.Message(PointError(k));
        return;
    }
    const size_t at = static_cast<size_t>(k);
    userValue_[at] = value;
    scaledReading_[at] = scaled;
    recordReading_[at] = calibrated;
    entryText_[at] = FormatValue(value);
    readingText_[at] = FormatValue(calibrated);

    const int next = NextStep(k, pointCount_);
    if (next == kWrite)
        WriteRecord();
    else
        stepButton_ = next;
}

void CAiCalModel::WriteRecord() {
    SCalibrationRecord record;
    record.pointsCode = static_cast<uint8_t>(pointCount_);
    record.bias = bias_;
    record.userValues = userValue_;
    record.readings = scaledReading_;
    const bool written = device_.WriteAiCalibration(channel_, record);
    if (written)
        status_.InfoMessage("Calibration Complete");
    else
        status_.ErrorMessage("ERROR: AI Calibration Failed");
    // The points this sequence took, with the calibrated reading taken at each.
    std::array<float, 5> readings = recordReading_;
    Reload();
    if (written) {
        std::vector<SCalibrationEntry::Point> points;
        for (int k = 0; k < 5; ++k) {
            const bool taken = pointCount_ == kFivePoint || k == 0 || k == 4 ||
                               (pointCount_ == kThreePoint && k == 2);
            if (taken)
                points.push_back({kPointNames[k], userValue_[static_cast<size_t>(k)],
                                  readings[static_cast<size_t>(k)]});
        }
        LogCalibration(kPointCountNames[pointCount_], std::move(points));
    }
}

void CAiCalModel::LogCalibration(const std::string& kind,
                                 std::vector<SCalibrationEntry::Point> points) {
    if (!log_)
        return;
    SCalibrationEntry entry;
    entry.identity = device_.RevisionText();
    entry.revision = device_.RevisionNumber();
    entry.input = "AI " + std::to_string(channel_ + 1);
    entry.kind = kind;
    entry.points = std::move(points);
    if (device_.ReadAiValue(channel_))
        entry.after.push_back(device_.Ai(channel_).value);
    if (!log_->Append(entry))
        status_.Message("ERROR: Calibration Record Not Saved: " + log_->File().string());
}

void CAiCalModel::SetPointCount(int index) {
    if (index < kTwoPoint || index > kFivePoint)
        return;
    pointCount_ = index;
    stepButton_ = 0;
}

void CAiCalModel::Zero() {
    float value = zeroValue_;
    float scaled = 0.0f;
    float calibrated = 0.0f;
    const ReadingResult result = dialogs_.GetReading(channel_, "Enter New zero Calibration Value",
                                                     value, scaled, calibrated, update_);
    if (result == ReadingResult::Cancelled)
        return;
    if (result == ReadingResult::ReadingFailed) {
        status_.Message("ERROR: Zero Input Failed");
        return;
    }
    zeroValue_ = value;
    zeroReading_ = scaled;
    const bool written = device_.WriteAiZero(channel_, zeroValue_, zeroReading_);
    if (written)
        status_.InfoMessage("Calibration Complete");
    else
        status_.ErrorMessage("ERROR: Zero Input Failed");
    Reload();
    if (written)
        LogCalibration("Zero", {{"Zero", zeroValue_, calibrated}});
}

void CAiCalModel::EditRange() {
    float value = range_;
    if (!dialogs_.GetValue(Prompt("AI %1d Calibration Range", channel_), value))
        return;
    range_ = value;
    rangeText_ = FormatValue(range_);
    ShowTargets();
}

void CAiCalModel::EditBias() {
    float value = bias_;
    if (!dialogs_.GetValue(Prompt("AI %1d Bias", channel_), value))
        return;
    bias_ = value;
    biasText_ = FormatValue(bias_);
    if (device_.WriteAiBias(channel_, bias_))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Send AI Bias Failed");
}

}  // namespace kestrune
