#pragma once

#include <string>

#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The analog output calibration page without its window: the output value in percent of full
// scale, engineering units and mA through the device's conversion cells, the two-level
// calibration (drive the minimum and the maximum level, type in the measured currents; the
// second of the two writes the calibration block), and the range, bias and initial value.
class CAoCalModel {
public:
    enum class Source { Percent, Engineering, Ma };

    // log may be null: completed calibrations are then not recorded.
    CAoCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                CalibrationLog* log = nullptr);

    void Activate();  // reads the block 111 to 119 and fills every field
    void ConvertFrom(Source source);

    // --- controls ---
    void EditEngValue();  // 1041
    void EditPercent();   // 1370
    void EditMa();        // 1042
    void SendValue();     // 1012
    void MinimumLevel();  // 1148 / 1145
    void MaximumLevel();  // 1151 / 1146
    void EditEngMin();    // 1031 / 1149
    void EditEngMax();    // 1144 / 1150
    void EditBias();      // 1147 / 1010
    void EditInitial();   // 1156 / 1154

    // --- state ---
    float PercentFraction() const { return percentFraction_; }
    float EngValue() const { return engValue_; }
    float MaValue() const { return maValue_; }
    float MinMa() const { return minMa_; }
    float MaxMa() const { return maxMa_; }
    float EngMin() const { return engMin_; }
    float EngMax() const { return engMax_; }
    float InitialPercent() const { return initialPercent_; }
    float Bias() const { return bias_; }
    bool MinDone() const { return minDone_; }
    bool MaxDone() const { return maxDone_; }

    // --- texts of the fields ---
    const std::string& EngText() const { return engText_; }          // 1041
    const std::string& PercentText() const { return percentText_; }  // 1370
    const std::string& MaText() const { return maText_; }            // 1042
    const std::string& MinMaText() const { return minMaText_; }      // 1145
    const std::string& MaxMaText() const { return maxMaText_; }      // 1146
    const std::string& EngMinText() const { return engMinText_; }    // 1149
    const std::string& EngMaxText() const { return engMaxText_; }    // 1150
    const std::string& InitialText() const { return initialText_; }  // 1154
    const std::string& BiasText() const { return biasText_; }        // 1010

private:
    // Drives a level, asks for the measured current and, when the other level was measured
    // too, writes the block.
    void Level(bool maximum);
    void WriteBlock();
    // A value entry that is written to one register, then the mA conversion refreshed.
    void EditAndWrite(const char* prompt, float& field, std::string& text,
                      bool (CWioDevice::*write)(float), const char* failure);

    CWioDevice& device_;
    CalStatus& status_;
    ValueDialogs& dialogs_;
    CalibrationLog* log_;

    float percentFraction_ = 0.0f;
    float engValue_ = 0.0f;
    float maValue_ = 0.0f;
    float minMa_ = 4.0f;
    float maxMa_ = 20.0f;
    float engMin_ = 0.0f;
    float engMax_ = 100.0f;
    float initialPercent_ = 0.0f;
    float bias_ = 0.0f;
    bool minDone_ = false;
    bool maxDone_ = false;

    std::string engText_, percentText_, maText_, minMaText_, maxMaText_, engMinText_, engMaxText_,
        initialText_, biasText_;
};

}  // namespace kestrune
