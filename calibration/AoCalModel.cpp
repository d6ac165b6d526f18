#include "calibration/AoCalModel.h"

namespace kestrune {

CAoCalModel::CAoCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                         CalibrationLog* log)
    : device_(device), status_(status), dialogs_(dialogs), log_(log) {}

void CAoCalModel::Activate() {
    if (!device_.ReadAoBlock()) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    const auto& block = device_.Ao().block;
    percentFraction_ = block[CWioDevice::kAoFraction];
    // The block is taken before the conversion, which reads the cells again.
    initialPercent_ = block[CWioDevice::kAoInitial] * 100.0f;
    bias_ = block[CWioDevice::kAoBias];
    minMa_ = block[CWioDevice::kAoMinMa];
    maxMa_ = block[CWioDevice::kAoMaxMa];
    engMin_ = block[CWioDevice::kAoEngMin];
    engMax_ = block[CWioDevice::kAoEngMax];
    ConvertFrom(Source::Percent);
    initialText_ = FormatValue(initialPercent_);
    biasText_ = FormatValue(bias_);
    minMaText_ = FormatValue(minMa_);
    maxMaText_ = FormatValue(maxMa_);
    engMinText_ = FormatValue(engMin_);
    engMaxText_ = FormatValue(engMax_);
}

void CAoCalModel::ConvertFrom(Source source) {
    bool written = false;
    const char* failure = "";
    switch (source) {
        case Source::Percent:
            written = device_.ConvertAoPercent(percentFraction_);
            failure = "ERROR: Convert AO Percent Failed";
            break;
        case Source::Engineering:
            written = device_.ConvertAoEngr(engValue_);
            failure = "ERROR: Convert AO Engr Failed";
            break;
        case Source::Ma:
            written = device_.ConvertAoMa(maValue_);
            failure = "ERROR: Convert AO Ma Failed";
            break;
    }
    if (!written) {
        status_.ErrorMessage(failure);
        return;
    }
    status_.ShowConnected();
    if (!device_.ReadAoConversions()) {
        status_.ErrorMessage("ERROR: Read AO Conversions Failed");
        return;
    }
    status_.ShowConnected();
    const auto& block = device_.Ao().block;
    percentFraction_ = block[CWioDevice::kAoFraction];
    engValue_ = block[CWioDevice::kAoEngValue];
    maValue_ = block[CWioDevice::kAoMa];
    percentText_ = FormatValue(percentFraction_ * 100.0f);
    engText_ = FormatValue(engValue_);
    maText_ = FormatValue(maValue_);
}

void CAoCalModel::EditEngValue() {
    float value = engValue_;
    if (!dialogs_.GetValue("Enter Value for AO", value))
        return;
    engValue_ = value;
    engText_ = FormatValue(engValue_);
    ConvertFrom(Source::Engineering);
}

void CAoCalModel::EditPercent() {
    float value = percentFraction_ * 100.0f;
    if (!dialogs_.GetValue("Enter Value for AO (%FS)", value))
        return;
    percentFraction_ = value / 100.0f;
    percentText_ = FormatValue(percentFraction_);  // the fraction until the conversion refills it
    ConvertFrom(Source::Percent);
}

void CAoCalModel::EditMa() {
    float value = maValue_;
    if (!dialogs_.GetValue("Enter Value for AO (ma)", value))
        return;
    maValue_ = value;
    maText_ = FormatValue(maValue_);
    ConvertFrom(Source::Ma);
}

void CAoCalModel::SendValue() {
    if (device_.WriteAoValue(engValue_))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Send AO Value Failed");
}

void CAoCalModel::Level(bool maximum) {
    const bool driven = maximum ? device_.SetAoMaximum() : device_.SetAoMinimum();
    if (!driven) {
        status_.ErrorMessage(maximum ? "ERROR: Send \"Set AO To Max Value\" Failed"
                                     : "ERROR: Send \"Set AO To Min Value\" Failed");
        return;
    }
    status_.ShowConnected();
    float& measured = maximum ? maxMa_ : minMa_;
    float value = measured;
    if (!dialogs_.GetValue(
            maximum ? "Enter Measured Value (~20 ma)" : "Enter Measured Value (~4 ma)", value))
        return;
    measured = value;
    (maximum ? maxMaText_ : minMaText_) = FormatValue(value);
    bool& mine = maximum ? maxDone_ : minDone_;
    bool& other = maximum ? minDone_ : maxDone_;
    if (other) {
        mine = false;
        other = false;
        WriteBlock();
    } else {
        mine = true;
    }
}

void CAoCalModel::MinimumLevel() {
    Level(false);
}

void CAoCalModel::MaximumLevel() {
    Level(true);
}

void CAoCalModel::WriteBlock() {
    if (!device_.WriteAoCalibration(minMa_, maxMa_, engMin_, engMax_, bias_,
                                    initialPercent_ / 100.0f)) {
        status_.ErrorMessage("ERROR: AO Calibration Failed");
        return;
    }
    status_.InfoMessage("AO Calibration Completed");
    if (!log_)
        return;
    SCalibrationEntry entry;
    entry.identity = device_.RevisionText();
    entry.revision = device_.RevisionNumber();
    entry.input = "AO";
    entry.kind = "Min/Max";
    entry.points = {{"Min (mA)", minMa_, std::nullopt}, {"Max (mA)", maxMa_, std::nullopt}};
    if (device_.ReadAoBlock())
        for (size_t cell = CWioDevice::kAoMinMa; cell <= CWioDevice::kAoInitial; ++cell)
            entry.after.push_back(device_.Ao().block[cell]);
    if (!log_->Append(entry))
        status_.Message("ERROR: Calibration Record Not Saved: " + log_->File().string());
}

void CAoCalModel::EditAndWrite(const char* prompt, float& field, std::string& text,
                               bool (CWioDevice::*write)(float), const char* failure) {
    float value = field;
    if (!dialogs_.GetValue(prompt, value))
        return;
    field = value;
    text = FormatValue(field);
    if (!(device_.*write)(field)) {
        status_.ErrorMessage(failure);
        return;
    }
    ConvertFrom(Source::Ma);
    status_.ShowConnected();
}

void CAoCalModel::EditEngMin() {
    EditAndWrite("Enter Low Value", engMin_, engMinText_, &CWioDevice::WriteAoEngMin,
                 "ERROR: Send AO Engr Min Value Failed");
}

void CAoCalModel::EditEngMax() {
    EditAndWrite("Enter High Value", engMax_, engMaxText_, &CWioDevice::WriteAoEngMax,
                 "ERROR: Send AO Engr Max Value Failed");
}

void CAoCalModel::EditBias() {
    EditAndWrite("Enter Bias Value (Eng. Units)", bias_, biasText_, &CWioDevice::WriteAoBias,
                 "ERROR: Send AO Bias Failed");
}

void CAoCalModel::EditInitial() {
    float value = initialPercent_;
    if (!dialogs_.GetValue("Enter Initial Value (% Full Scale)", value))
        return;
    initialPercent_ = value;
    initialText_ = FormatValue(initialPercent_);
    if (device_.WriteAoInitial(initialPercent_ / 100.0f))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Send AO Initial Failed");
}

}  // namespace kestrune
