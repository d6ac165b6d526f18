#pragma once

#include <string>

#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The RTD calibration page without its window: the temperature of one RTD input, its bias,
// and the device's unit setting for all RTDs. With the device's units Metric (0), a
// temperature t read is shown as t × 1.8 + 32 and a bias b as b × 1.8, and an entered bias is
// divided by 1.8 before it is written; otherwise values pass unchanged.
class CRtdCalModel {
public:
    // log may be null: completed calibrations are then not recorded.
    CRtdCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                 CalibrationLog* log = nullptr);

    void Activate();  // Reload, then the Update rule
    void Deactivate();
    void SelectChannel(int channel);
    void Reload();
    void SetUpdate(bool checked);
    void Tick();
    void EditBias();                 // focus on 1000
    void SelectUnits(bool english);  // selection change of 1045

    // Unit rule, for units as CWioDevice reports them.
    static float ShownTemperature(float deviceValue, int units);
    static float ShownBias(float deviceBias, int units);
    static float WrittenBias(float shownBias, int units);

    int Channel() const { return channel_; }
    float Bias() const { return bias_; }
    bool EnglishSelected() const { return english_; }
    bool TimerRunning() const { return timerRunning_; }
    const std::string& ValueText() const { return valueText_; }  // 1003
    const std::string& BiasText() const { return biasText_; }    // 1000

private:
    void ApplyUpdateRule() { timerRunning_ = shown_ && update_; }

    CWioDevice& device_;
    CalStatus& status_;
    ValueDialogs& dialogs_;
    CalibrationLog* log_;

    int channel_ = 0;
    float bias_ = 0.0f;
    bool english_ = false;
    bool update_ = false;
    bool shown_ = false;
    bool timerRunning_ = false;
    std::string valueText_, biasText_;
};

}  // namespace kestrune
