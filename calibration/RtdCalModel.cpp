#include "calibration/RtdCalModel.h"

#include <cmath>
#include <cstdio>

#include "calibration/EntryChecks.h"
#include "calibration/RecordEntry.h"

namespace kestrune {

namespace {

bool Fahrenheit(int units) {
    return units == CWioDevice::kEnglish;
}

}  // namespace

CRtdCalModel::CRtdCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                           CalibrationLog* log)
    : device_(device),
      status_(status),
      dialogs_(dialogs),
      log_(log),
      tolerance_(log ? log->Tolerance() : SCalibrationTolerance{}) {}

const char* CRtdCalModel::UnitOf(int units) {
    switch (units) {
        case CWioDevice::kMetric:
            return "\u00b0C";
        case CWioDevice::kEnglish:
            return "\u00b0F";
        default:
            return "";
    }
}

float CRtdCalModel::BiasInUnits(float bias, int from, int to) {
    if (Fahrenheit(from) == Fahrenheit(to))
        return bias;
    return Fahrenheit(from) ? bias / 1.8f : bias * 1.8f;
}

std::string CRtdCalModel::Named(const std::string& what) const {
    return "RTD " + std::to_string(channel_ + 1) + " " + what;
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
    if (channel != channel_) {
        // The values shown are the other RTD's: none until this one's are read, and no bias
        // is taken before that.
        units_ = CWioDevice::kUnitsUnknown;
        bias_ = 0.0f;
        valueText_.clear();
        biasText_.clear();
    }
    channel_ = channel;
    Reload();
}

void CRtdCalModel::Reload() {
    if (!device_.ReadRtd(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    units_ = device_.Units();
    english_ = units_ != CWioDevice::kMetric;
    valueText_ = FormatValue(device_.Rtd(channel_).Temperature());
    bias_ = device_.Rtd(channel_).Bias();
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
    valueText_ = FormatValue(device_.Rtd(channel_).Temperature());
}

void CRtdCalModel::EditBias() {
    const std::string entryName = Named("Bias");
    if (units_ == CWioDevice::kUnitsUnknown) {
        status_.Message(entry::Refusal(entryName,
                                       "the RTD's temperature and units have not "
                                       "been read from the device yet"));
        return;
    }
    char prompt[32];
    std::snprintf(prompt, sizeof prompt, "RTD %1d Bias", channel_ + 1);
    float value = bias_;
    if (!dialogs_.GetValue(prompt, value))
        return;
    const bool fahrenheit = Fahrenheit(units_);
    const std::string unit = UnitOf(units_);
    const float scale = fahrenheit ? 1.8f : 1.0f;
    if (auto refused = entry::Magnitude(entryName, value, entry::kRtdSpanC * scale, unit)) {
        status_.Message(*refused);
        return;
    }
    if (const float limit = entry::kRtdPlausibleC * scale;
        std::fabs(value - bias_) > limit &&
        !status_.Ask("This calibration changes the reading of RTD " + std::to_string(channel_ + 1) +
                     " by " + kestrune::ValueText(value - bias_) + " " + unit + ", more than " +
                     kestrune::ValueText(limit) + " " + unit + ". Write it anyway?"))
        return;
    // As found: the temperature, bias and units the device has now.
    const int shownUnits = units_;
    const float shownBias = bias_;
    const bool readBefore = device_.ReadRtd(channel_);
    const float before = device_.Rtd(channel_).Temperature();
    const int deviceUnits = device_.Units();
    bias_ = value;
    biasText_ = FormatValue(bias_);
    const float written = BiasInUnits(bias_, shownUnits, deviceUnits);
    if (!readBefore || !device_.WriteRtdBias(channel_, written)) {
        status_.ErrorMessage("ERROR: Send RTD Bias Failed");
        return;
    }
    status_.InfoMessage("Calibration Complete");
    // From here on the page shows what the device holds, in its unit.
    units_ = deviceUnits;
    english_ = units_ != CWioDevice::kMetric;
    bias_ = written;
    biasText_ = FormatValue(bias_);

    SCalibrationEntry entry = NewRecordEntry(device_, "RTD " + std::to_string(channel_ + 1), "Bias",
                                             Fahrenheit(deviceUnits) ? "degF" : "degC");
    entry.span = 0.0f;  // the tolerance is in degrees, not a share of a span
    entry.tolerance = tolerance_.Rtd(Fahrenheit(deviceUnits));
    // The reference is the temperature the new bias is to show: the reading as found,
    // moved by the change of bias.
    const float change = written - BiasInUnits(shownBias, shownUnits, deviceUnits);
    SCalibrationPoint point{"Bias", before + change, before, {}, {}};
    if (device_.ReadRtdValue(channel_)) {
        point.asLeft = device_.Rtd(channel_).Temperature();
        valueText_ = FormatValue(*point.asLeft);
    }
    entry.points.push_back(point);
    AddToRecord(log_, entry, status_);
}

void CRtdCalModel::SelectUnits(bool english) {
    english_ = english;  // the box shows the choice until the values are read again
    const bool sent = device_.SetUnits(english);
    // The units value follows the device; the change is told only once the device reports it.
    const bool read = device_.ReadIdentity();
    const int wanted = english ? CWioDevice::kEnglish : CWioDevice::kMetric;
    if (sent && read && device_.Units() == wanted)
        status_.InfoMessage("RTD Units Changed");
    else if (sent && read && device_.RevisionNumber() <= CWioDevice::kLastRevisionWithoutOptions)
        status_.Message(entry::Refusal("RTD Units", "the I/O client's firmware (revision " +
                                                        std::to_string(device_.RevisionNumber()) +
                                                        ") has no unit setting; its RTDs read in " +
                                                        UnitOf(device_.Units())));
    else
        status_.ErrorMessage("ERROR: Send RTD Units Failed");
    // The temperature and the bias in the unit the device now reports.
    Reload();
}

}  // namespace kestrune
