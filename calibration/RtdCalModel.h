#pragma once

#include <string>

#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The RTD calibration page without its window: the temperature of one RTD input, its bias,
// and the device's unit setting for all RTDs. The device reports temperatures and takes its
// bias in the unit of that setting (°C under Metric, °F under English); the page shows them in
// that unit, labelled, and takes the bias in it. A bias typed while the page showed another
// unit than the device now uses is converted once, to the device's unit, before it is written.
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
    void EditBias();  // focus on 1000
    // Selection change of 1045: the setting is written, and the change told once the device
    // reports the units chosen; firmware without the setting (revision 4 or less) is told so.
    void SelectUnits(bool english);

    // The unit of a units value as shown: "°C", "°F", or nothing while not read.
    static const char* UnitOf(int units);
    // A temperature difference (a bias) given in the unit of units `from`, in that of `to`.
    static float BiasInUnits(float bias, int from, int to);

    int Channel() const { return channel_; }
    float Bias() const { return bias_; }
    bool EnglishSelected() const { return english_; }
    bool TimerRunning() const { return timerRunning_; }
    // The unit of the shown temperature and bias ("°C", "°F"; empty before the first read).
    std::string UnitText() const { return UnitOf(units_); }
    const std::string& ValueText() const { return valueText_; }  // 1003
    const std::string& BiasText() const { return biasText_; }    // 1000

private:
    void ApplyUpdateRule() { timerRunning_ = shown_ && update_; }
    std::string Named(const std::string& what) const;  // "RTD 1 " + what

    CWioDevice& device_;
    CalStatus& status_;
    ValueDialogs& dialogs_;
    CalibrationLog* log_;
    SCalibrationTolerance tolerance_;

    int channel_ = 0;
    float bias_ = 0.0f;
    int units_ = CWioDevice::kUnitsUnknown;  // of the values shown
    bool english_ = false;
    bool update_ = false;
    bool shown_ = false;
    bool timerRunning_ = false;
    std::string valueText_, biasText_;
};

}  // namespace kestrune
