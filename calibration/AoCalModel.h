#pragma once

#include <optional>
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
//
// Every entry is checked before it is written: currents a 4-20 mA loop cannot carry, equal or
// reversed level currents, a zero engineering span and percentages outside 0 to 100 are
// refused; a calibration that changes the output implausibly much is written only when
// confirmed. The block carries only values read from the device or typed: what was not read
// is read just before the write, and the write is refused when that fails. After the block is
// written and read back, the output is driven to 0 % and 100 % for the meter's as-left
// readings; then it is set back to the value this page last sent, or the technician is told
// that it is still held and how to release it. A level whose measurement is cancelled or
// refused ends the same way.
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

    static constexpr const char* kAsLeftMinPrompt =
        "As Left: Enter Measured Value at 0 %FS (~4 ma)";
    static constexpr const char* kAsLeftMaxPrompt =
        "As Left: Enter Measured Value at 100 %FS (~20 ma)";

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
    // The fields of the block that are written with the measured currents, and whether each
    // was read from the device or typed.
    enum Known : unsigned { kEngMin = 1, kEngMax = 2, kBias = 4, kInitial = 8, kAll = 15 };

    // Drives a level, asks for the measured current and, when the other level was measured
    // too, writes the block.
    void Level(bool maximum);
    // The refusal of a measured level current, or nothing.
    std::optional<std::string> CheckLevel(bool maximum, float ma) const;
    // Reads the block when a field the write needs was neither read nor typed; takes only the
    // fields not typed. False (and the refusal shown) when that fails.
    bool KnowBlock(const std::string& entry);
    void WriteBlock();
    // Drives the output to a share of full scale through the device's conversion and asks the
    // meter's reading; nothing when cancelled or failed.
    std::optional<float> AsLeftAt(float fraction, const char* prompt, float nominal);
    // Sets the output back to the value last sent; the sentence that tells the technician so,
    // or that the output is still held and how to release it.
    std::string ReleaseOutput();
    // ReleaseOutput, with its sentence shown as a message.
    void ReleaseAndTell();
    // A value entry that is written to one register, then the mA conversion refreshed.
    void EditAndWrite(const char* prompt, const std::string& entry, float& field, std::string& text,
                      Known which, bool (CWioDevice::*write)(float), const char* failure);
    float Span() const { return engMax_ - engMin_; }

    CWioDevice& device_;
    CalStatus& status_;
    ValueDialogs& dialogs_;
    CalibrationLog* log_;
    SCalibrationTolerance tolerance_;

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
    unsigned known_ = 0;       // Known bits
    bool valueKnown_ = false;  // engValue_ was read (a conversion) or typed
    // The output value this page last sent (Send AO Value), to set the output back to.
    std::optional<float> lastSent_;
    // Where the calibration holds the output ("its maximum level (about 20 mA)"), or empty.
    std::string held_;

    std::string engText_, percentText_, maText_, minMaText_, maxMaText_, engMinText_, engMaxText_,
        initialText_, biasText_;
};

}  // namespace kestrune
