#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/TrendRing.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The analog input calibration page without its window: the selected input, the live value,
// the 2-, 3- or 5-point sequence (which point button is enabled, what each point stored), the
// zero adjustment, the bias and the range of the target values. The device computes the
// calibration from the pairs this model writes as one record; the model computes the targets
// and checks every entry before anything is written: a point must be a number the register
// holds, rise above the points before it and be read at another signal; a calibration that
// would change the reading implausibly much is written only when confirmed. After the record
// is written and read back, the points are taken once more (as left) and the calibration is
// added to the record file with its as-found and as-left readings.
class CAiCalModel {
public:
    enum PointCount { kTwoPoint = 0, kThreePoint = 1, kFivePoint = 2 };
    static constexpr int kWrite = -1;  // NextStep: the record is written

    // log may be null: completed calibrations are then not recorded.
    CAiCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                CalibrationLog* log = nullptr);

    // Where the trend's time stamps come from (milliseconds, only moving forward); a steady
    // clock by default.
    void SetTrendClock(std::function<int64_t()> nowMs) { trendNow_ = std::move(nowMs); }

    // --- page steps and controls ---
    void Activate();                  // Reload, then the Update rule
    void Deactivate();                // stops the timer
    void SelectChannel(int channel);  // Reload for that input
    void Reload();
    void SetUpdate(bool checked);
    void Tick();  // one refresh: the calibrated value
    void PressPoint(int k);
    void SetPointCount(int index);  // restarts the sequence at the low point
    void Zero();
    void EditRange();
    void EditBias();

    // The step after point k for a point count: the next point, or kWrite.
    static int NextStep(int k, int pointCount);
    static float Target(int k, float range) { return static_cast<float>(k) * range * 0.25f; }

    // --- state ---
    int Channel() const { return channel_; }
    int PointCountIndex() const { return pointCount_; }
    int EnabledPoint() const { return stepButton_; }
    bool Updating() const { return update_; }
    bool TimerRunning() const { return timerRunning_; }
    float Range() const { return range_; }
    float Bias() const { return bias_; }
    float UserValue(int k) const { return userValue_[static_cast<size_t>(k)]; }
    float ScaledReading(int k) const { return scaledReading_[static_cast<size_t>(k)]; }
    float RecordReading(int k) const { return recordReading_[static_cast<size_t>(k)]; }
    float TargetOf(int k) const { return target_[static_cast<size_t>(k)]; }
    float ZeroValue() const { return zeroValue_; }
    float ZeroReading() const { return zeroReading_; }
    // The live value of each refresh over the last minute (the trend plot); emptied when
    // another input is selected.
    const CTrendRing& Trend() const { return trend_; }

    // --- texts of the fields ---
    const std::string& ValueText() const { return valueText_; }    // 1304
    const std::string& ScaledText() const { return scaledText_; }  // 1307 (hidden)
    const std::string& RangeText() const { return rangeText_; }    // 1249
    const std::string& BiasText() const { return biasText_; }      // 1045
    const std::string& EntryText(int k) const { return entryText_[static_cast<size_t>(k)]; }
    const std::string& ReadingText(int k) const { return readingText_[static_cast<size_t>(k)]; }
    const std::string& TargetText(int k) const { return targetText_[static_cast<size_t>(k)]; }

    static const char* PointPrompt(int k);
    static const char* PointError(int k);
    static const char* AsLeftPrompt(int k);
    // The points a sequence takes, in the order it takes them.
    static std::vector<int> SequencePoints(int pointCount);
    // The trend's value axis spans at least this: 2 % of the calibrated range, so that noise
    // does not fill the chart.
    float TrendMinimumSpan() const;

private:
    void ApplyUpdateRule();
    void ShowTargets();
    // Shows the record the device cache holds (after a successful ReadAiInfo).
    void ShowRecord();
    // The refusal of point k's entry and readings, or nothing when they may be stored.
    std::optional<std::string> CheckPoint(int k, float value, float scaled, float calibrated) const;
    // Reads the stored record when it was not read for this input: the bias and the points
    // this sequence did not take come from it. False (and the refusal shown) when it fails.
    bool KnowStoredRecord();
    void WriteRecord();
    // The as-left pass over the points just written; fills their as-left readings.
    void TakeAsLeft(std::vector<SCalibrationPoint>& points, const std::vector<int>& order);
    SCalibrationEntry Entry(const std::string& kind, float span) const;
    void Record(const SCalibrationEntry& entry);
    std::string ChannelName() const;  // "AI 1"
    // "AI 1" followed by what.
    std::string Named(const std::string& what) const;

    CWioDevice& device_;
    CalStatus& status_;
    ValueDialogs& dialogs_;
    CalibrationLog* log_;
    SCalibrationTolerance tolerance_;
    std::function<int64_t()> trendNow_;
    CTrendRing trend_;

    int channel_ = 0;
    int pointCount_ = kFivePoint;
    float range_ = 4.0f;
    float bias_ = 0.0f;
    std::array<float, 5> userValue_{0, 1, 2, 3, 4};
    std::array<float, 5> scaledReading_{};
    std::array<float, 5> recordReading_{0, 1, 2, 3, 4};
    std::array<float, 5> target_{0, 1, 2, 3, 4};
    float zeroValue_ = 0.0f;
    float zeroReading_ = 0.0f;
    int stepButton_ = 0;
    unsigned taken_ = 0;        // bit k: point k was taken in this sequence
    bool recordKnown_ = false;  // the selected input's stored record was read
    bool update_ = false;
    bool shown_ = false;
    bool timerRunning_ = false;

    std::string valueText_, scaledText_, rangeText_, biasText_;
    // Blank until the device's record has been read.
    std::array<std::string, 5> entryText_{};
    std::array<std::string, 5> readingText_{};
    std::array<std::string, 5> targetText_{};
};

}  // namespace kestrune
