#include "calibration/RtdCalModel.h"

#include <cstdio>

namespace kestrune {

CRtdCalModel::CRtdCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                           CalibrationLog* log)
    : device_(device), status_(status), dialogs_(dialogs), log_(log) {}

float CRtdCalModel::ShownTemperature(float deviceValue, int units) {
    return units == CWioDevice::kMetric ? deviceValue * 1.8f + 32.0f : deviceValue;
}

float CRtdCalModel::ShownBias(float deviceBias, int units) {
    return units == CWioDevice::kMetric ? deviceBias * 1.8f : deviceBias;
}

float CRtdCalModel::WrittenBias(float shownBias, int units) {
    return units == CWioDevice::kMetric ? shownBias / 1.8f : shownBias;
}

void CRtdCalModel::Activate() {
    shown_ = true;
    Reload();
    ApplyUpdateRule();
}

void CRtdCalModel::Deactivate() {
    shown_ = false;
    timerRunning_ = false;
}

void CRtdCalModel::SetUpdate(bool checked) {
    update_ = checked;
    ApplyUpdateRule();
}

void CRtdCalModel::SelectChannel(int channel) {
    if (channel < 0 || channel >= CWioDevice::kRtds)
        return;
    channel_ = channel;
    Reload();
}

void CRtdCalModel::Reload() {
    if (!device_.ReadRtd(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    const int units = device_.Units();
    english_ = units != CWioDevice::kMetric;
    valueText_ = FormatValue(ShownTemperature(device_.Rtd(channel_).Temperature(), units));
    bias_ = ShownBias(device_.Rtd(channel_).Bias(), units);
    biasText_ = FormatValue(bias_);
}

void CRtdCalModel::Tick() {
    if (!timerRunning_)
        return;
    if (!device_.ReadRtdValue(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        valueText_.clear();
        return;
    }
    status_.ShowConnected();
    valueText_ =
        FormatValue(ShownTemperature(device_.Rtd(channel_).Temperature(), device_.Units()));
}

void CRtdCalModel::EditBias() {
    char prompt[32];
    std::snprintf(prompt, sizeof prompt, "RTD %1d Bias", channel_ + 1);
    float value = bias_;
    if (!dialogs_.GetValue(prompt, value))
        return;
    const std::string before = valueText_;
    bias_ = value;
    biasText_ = FormatValue(bias_);
    if (!device_.WriteRtdBias(channel_, WrittenBias(bias_, device_.Units()))) {
        status_.ErrorMessage("ERROR: Send RTD Bias Failed");
        return;
    }
    status_.InfoMessage("Calibration Complete");
    if (!log_)
        return;
    SCalibrationEntry entry;
    entry.identity = device_.RevisionText();
    entry.revision = device_.RevisionNumber();
    entry.input = "RTD " + std::to_string(channel_ + 1);
    entry.kind = "Bias";
    std::optional<float> shownBefore;
    if (!before.empty())
        shownBefore = ParseEntry(before);
    entry.points = {{"Bias", bias_, shownBefore}};
    if (device_.ReadRtdValue(channel_))
        entry.after.push_back(
            ShownTemperature(device_.Rtd(channel_).Temperature(), device_.Units()));
    if (!log_->Append(entry))
        status_.Message("ERROR: Calibration Record Not Saved: " + log_->File().string());
}

void CRtdCalModel::SelectUnits(bool english) {
    english_ = english;  // the box shows the choice until the next Reload
    if (device_.SetUnits(english))
        status_.InfoMessage("RTD Units Changed");
    else
        status_.ErrorMessage("ERROR: Send RTD Units Failed");
    device_.ReadIdentity();  // the units value follows the device
}

}  // namespace kestrune
