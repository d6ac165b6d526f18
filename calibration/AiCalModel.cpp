/*
 * Runs the analog input calibration page's logic. The selected input's stored record is read into
 * per-point arrays. Points are then taken one enabled button at a time through the value dialogs,
 * in the order NextStep gives, and each entry is checked against the points already taken. When
 * the sequence ends, the record is written, read back and compared, followed by an as-left pass
 * and a log entry. The live value refreshes through Tick only while the page is shown and Update
 * is checked, and each refresh feeds the trend ring. The bitmask taken_ and the flag recordKnown_
 * link these steps: selecting another input and every ShowRecord restart the sequence, and
 * WriteRecord fills the points not taken from the stored record.
 */
#include "calibration/AiCalModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "calibration/EntryChecks.h"
#include "calibration/RecordEntry.h"

namespace kestrune {

namespace {

// Indexed by point k (0 = Low … 4 = 100%) and by the PointCount index (0 = two, 1 = three, 2 =
// five points), so both orders must match the enums and the prompt tables below.
const char* const kPointNames[5] = {"Low", "25%", "50%", "75%", "100%"};
const char* const kPointCountNames[3] = {"2 Point", "3 Point", "5 Point"};
const char* const kUnit = "eng. units";

// Two readings of the input count as one signal when they agree to a millionth.
bool SameReading(float a, float b) {
    // The tolerance is relative above magnitude 1 and absolute below it. For example, 2.0 and
    // 2.0000015 differ by 1.5e-6, which is within 1e-6 × 2, so they count as the same signal; 0.1
    // and 0.1000015 differ by more than the absolute 1e-6, so they do not.
    return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a));
}

// Fills the one integer in format with the one-based input number. Channel 0 with "AI %1d Bias"
// gives "AI 1 Bias". snprintf cuts anything longer than 63 characters.
std::string Prompt(const char* format, int channel) {
    char text[64];
    std::snprintf(text, sizeof text, format, channel + 1);
    return text;
}

}  // namespace

// Without a log the tolerance is the default one, so Entry still produces a complete record entry
// even though AddToRecord later has no file to add it to.
CAiCalModel::CAiCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                         CalibrationLog* log)
    : device_(device),
      status_(status),
      dialogs_(dialogs),
      log_(log),
      tolerance_(log ? log->Tolerance() : SCalibrationTolerance{}),
      trendNow_([] {
          // Milliseconds of the steady clock, which never moves backwards, as the trend requires;
          // SetTrendClock can replace it.
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

// k must be 0–4; the caller checks this before looking up the table, because the lookup itself
// does not.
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

const char* CAiCalModel::AsLeftPrompt(int k) {
    static const char* const prompts[5] = {
        "As Left: Enter Low Calibration Value", "As Left: Enter 25 pct Calibration Value",
        "As Left: Enter 50 pct Calibration Value", "As Left: Enter 75 pct Calibration Value",
        "As Left: Enter 100 pct Calibration Value"};
    return prompts[k];
}

// Follows NextStep from Low until it yields kWrite. Five points give {0, 4, 3, 2, 1}, three give
// {0, 4, 2} and two give {0, 4}. WriteRecord and TakeAsLeft rely on this order to match entry
// points to indices.
std::vector<int> CAiCalModel::SequencePoints(int pointCount) {
    std::vector<int> order;
    for (int k = 0; k != kWrite; k = NextStep(k, pointCount))
        order.push_back(k);
    return order;
}

float CAiCalModel::TrendMinimumSpan() const {
    // Two percent of a positive, finite range. A range of 4 gives 0.08. A zero, negative or
    // non-finite range falls back to 1 so that the chart still has a span.
    return range_ > 0.0f && std::isfinite(range_) ? range_ * 0.02f : 1.0f;
}

std::string CAiCalModel::ChannelName() const {
    return "AI " + std::to_string(channel_ + 1);
}

std::string CAiCalModel::Named(const std::string& what) const {
    return ChannelName() + " " + what;
}

// Low comes first, then 100%, then the inner points from the top down. For three points, 100% is
// followed by 50%, then the write. Point 1 and any unknown k end the sequence.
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
    // The timer runs only while the page is shown and Update is checked. PressPoint and TakeAsLeft
    // stop it during their dialogs and call this afterwards to restore it.
    timerRunning_ = shown_ && update_;
}

void CAiCalModel::SetUpdate(bool checked) {
    update_ = checked;
    ApplyUpdateRule();
}

void CAiCalModel::SelectChannel(int channel) {
    // An out-of-range channel is ignored, so channel_ always indexes a valid input.
    if (channel < 0 || channel >= CWioDevice::kAnalogInputs)
        return;
    if (channel != channel_) {
        trend_.Clear();
        recordKnown_ = false;  // the page still holds the other input's record
        // The points taken belong to the other input: the sequence starts again, also when
        // this input's record cannot be read.
        stepButton_ = 0;
        taken_ = 0;
    }
    channel_ = channel;
    Reload();
}

void CAiCalModel::ShowTargets() {
    // Targets are quarter steps of the range starting at 0, not at the Low value. A range of 16
    // gives 0, 4, 8, 12 and 16.
    for (int k = 0; k < 5; ++k) {
        target_[static_cast<size_t>(k)] = Target(k, range_);
        targetText_[static_cast<size_t>(k)] = FormatValue(target_[static_cast<size_t>(k)]);
    }
}

void CAiCalModel::Reload() {
    // On failure the fields keep what they showed, and the sequence is not reset here.
    if (!device_.ReadAiInfo(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    ShowRecord();
}

void CAiCalModel::ShowRecord() {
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
    // The range is derived from the stored Low and 100% user values. Low 4 and 100% 20 give a
    // range of 16.
    range_ = userValue_[4] - userValue_[0];
    rangeText_ = FormatValue(range_);
    ShowTargets();
    recordKnown_ = true;
    // Showing a record always restarts the sequence at Low, and no points count as taken.
    stepButton_ = 0;
    taken_ = 0;
}

void CAiCalModel::Tick() {
    // Does nothing unless ApplyUpdateRule started the timer.
    if (!timerRunning_)
        return;
    if (!device_.ReadAiValue(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        return;
    }
    status_.ShowConnected();
    valueText_ = FormatValue(device_.Ai(channel_).value);
    // One sample per successful refresh, stamped by trendNow_. A failed read adds no sample.
    trend_.Add(trendNow_(), device_.Ai(channel_).value);
}

std::optional<std::string> CAiCalModel::CheckPoint(int k, float value, float scaled,
                                                   float calibrated) const {
    // The refusals come in a fixed order: first the entered value's magnitude, then finite
    // readings, then, for each point already taken, equality, order and a distinct signal.
    const std::string entry = Named(std::string(kPointNames[k]) + " point");
    if (auto refused = entry::Magnitude(entry, value, entry::kMaxEngineering))
        return refused;
    if (!std::isfinite(scaled) || !std::isfinite(calibrated))
        return entry::Refusal(entry, "the input's reading is not a number");
    for (int j = 0; j < 5; ++j) {
        // Only points taken in this sequence constrain the entry; values from the stored record do
        // not.
        if (j == k || !(taken_ & (1u << j)))
            continue;
        const auto at = static_cast<size_t>(j);
        const std::string other = std::string("the ") + kPointNames[j] + " point's";
        if (value == userValue_[at])
            return entry::Refusal(entry, "its value " + kestrune::ValueText(value) + " equals " +
                                             other + "; the points must rise from Low to 100%");
        // A lower-indexed point must hold a smaller value and a higher-indexed point a larger one.
        // With Low taken at 0 and 100% at 10, a 75% entry of 12 fails at j = 4, because 10 < 12 is
        // true while j < k is false, so it "lies above" the 100% point.
        if ((j < k) != (userValue_[at] < value))
            return entry::Refusal(entry, "its value " + kestrune::ValueText(value) + " lies " +
                                             (j < k ? "below " : "above ") + other + " " +
                                             kestrune::ValueText(userValue_[at]) +
                                             "; the points must rise from Low to 100%");
        // Compares the scaled readings, not the entered values, so two points taken with the same
        // applied signal are refused even when different values were typed.
        if (SameReading(scaled, scaledReading_[at]))
            return entry::Refusal(entry, "the input reads " + kestrune::ValueText(scaled) +
                                             " V here as at the " + kPointNames[j] +
                                             " point; apply the point's signal and take it again");
    }
    return std::nullopt;
}

void CAiCalModel::PressPoint(int k) {
    // Only the button NextStep enabled is accepted, which keeps taken_ in sequence order.
    if (k < 0 || k > 4 || k != stepButton_)
        return;  // only the enabled button can be pressed
    timerRunning_ = false;
    // The dialog is preset with the target and can change value, scaled and calibrated by
    // reference.
    float value = target_[static_cast<size_t>(k)];
    float scaled = 0.0f;
    float calibrated = 0.0f;
    const ReadingResult result =
        dialogs_.GetReading(channel_, PointPrompt(k), value, scaled, calibrated, update_);
    // Restores the timer before any early return below.
    ApplyUpdateRule();
    if (result == ReadingResult::Cancelled)
        return;
    if (result == ReadingResult::ReadingFailed) {
        status_.Message(PointError(k));
        return;
    }
    if (auto refused = CheckPoint(k, value, scaled, calibrated)) {
        status_.Message(*refused);  // the same point is taken again
        return;
    }
    const size_t at = static_cast<size_t>(k);
    userValue_[at] = value;
    scaledReading_[at] = scaled;
    // The calibrated reading is kept for the gain and offset check and for the as-found record.
    // The scaled reading is what the device record stores.
    recordReading_[at] = calibrated;
    entryText_[at] = FormatValue(value);
    readingText_[at] = FormatValue(calibrated);
    taken_ |= 1u << k;

    // When the sequence ends, stepButton_ is left as it is; WriteRecord's restart or ShowRecord
    // resets it.
    const int next = NextStep(k, pointCount_);
    if (next == kWrite)
        WriteRecord();
    else
        stepButton_ = next;
}

bool CAiCalModel::KnowStoredRecord() {
    // Set by ShowRecord, and cleared when another input is selected, so a record read before the
    // switch is never reused.
    if (recordKnown_)
        return true;
    if (!device_.ReadAiInfo(channel_)) {
        status_.ShowLinkFailed("ERROR-");
        status_.Message(entry::Refusal(Named("Calibration"),
                                       "its stored calibration (bias and the other points) "
                                       "could not be read from the device"));
        return false;
    }
    status_.ShowConnected();
    const SCalibrationRecord& stored = device_.Ai(channel_).record;
    bias_ = stored.bias;
    biasText_ = FormatValue(bias_);
    for (size_t k = 0; k < 5; ++k) {
        // Points taken in this sequence keep their new values; only the rest come from the device.
        if (taken_ & (1u << k))
            continue;
        userValue_[k] = stored.userValues[k];
        entryText_[k] = FormatValue(userValue_[k]);
    }
    recordKnown_ = true;
    return true;
}

void CAiCalModel::WriteRecord() {
    const std::vector<int> order = SequencePoints(pointCount_);
    auto restart = [this] {
        stepButton_ = 0;
        taken_ = 0;
    };
    if (!KnowStoredRecord()) {
        restart();
        return;
    }
    // The change the calibration makes: the true values against what the input read.
    const float span = userValue_[4] - userValue_[0];
    // Gain compares the entered span with the span read at Low and 100%. The offset is the signed
    // difference of the point where entry and reading differ most. For example, Low entered 0 and
    // read 0.1, 100% entered 4 and read 3.9 give gain 4 / 3.8 ≈ 1.05 and offset −0.1. The later
    // +0.1 is not larger in magnitude, so it does not replace it.
    const float gain = span / (recordReading_[4] - recordReading_[0]);
    float offset = 0.0f;
    for (int k : order) {
        const auto at = static_cast<size_t>(k);
        if (std::fabs(userValue_[at] - recordReading_[at]) > std::fabs(offset))
            offset = userValue_[at] - recordReading_[at];
    }
    if (auto question =
            entry::ImplausibleChange("the reading of " + ChannelName(), gain, offset, span, kUnit);
        question && !status_.Ask(*question)) {
        status_.ShowConnected();
        restart();
        return;
    }

    SCalibrationRecord record;
    // The stored code is the PointCount index (0, 1 or 2), not the number of points.
    record.pointsCode = static_cast<uint8_t>(pointCount_);
    record.bias = bias_;
    record.userValues = userValue_;
    // The device record holds the scaled readings, while the log entry below holds the calibrated
    // readings taken at the points.
    record.readings = scaledReading_;
    SCalibrationEntry entry = Entry(kPointCountNames[pointCount_], span);
    for (int k : order) {
        const auto at = static_cast<size_t>(k);
        entry.points.push_back({kPointNames[k], userValue_[at], recordReading_[at], {}, {}});
    }
    if (!device_.WriteAiCalibration(channel_, record)) {
        status_.ErrorMessage("ERROR: AI Calibration Failed");
        // Reload shows what the device still holds and, through ShowRecord, restarts the sequence.
        Reload();
        return;
    }
    // Complete only once the device holds what was written.
    const bool readBack = device_.ReadAiInfo(channel_);
    // Every field of the record must compare equal, so any difference counts as a failed
    // calibration.
    if (!readBack || !(device_.Ai(channel_).record == record)) {
        status_.ErrorMessage(readBack ? "ERROR: AI Calibration Failed: the device holds another "
                                        "calibration than the one written"
                                      : "ERROR: AI Calibration Failed: the calibration could not "
                                        "be read back");
        if (readBack)
            ShowRecord();
        return;
    }
    ShowRecord();
    status_.InfoMessage("Calibration Complete");
    // The as-left readings go into the entry before it is logged, so the log gets as-found and
    // as-left together.
    TakeAsLeft(entry.points, order);
    Record(entry);
}

void CAiCalModel::TakeAsLeft(std::vector<SCalibrationPoint>& points,
                             const std::vector<int>& order) {
    timerRunning_ = false;
    // The index n matches entry.points, which WriteRecord filled in the same order.
    for (size_t n = 0; n < order.size(); ++n) {
        const int k = order[n];
        // Each as-left dialog is preset with the stored user value. The value confirmed there
        // becomes the reference.
        float value = userValue_[static_cast<size_t>(k)];
        float scaled = 0.0f;
        float calibrated = 0.0f;
        const ReadingResult result =
            dialogs_.GetReading(channel_, AsLeftPrompt(k), value, scaled, calibrated, update_);
        if (result == ReadingResult::ReadingFailed)
            status_.Message(PointError(k));
        // A cancel, a failed read or a non-finite reading ends the pass. The points from there on
        // keep empty as-left fields.
        if (result != ReadingResult::Accepted || !std::isfinite(calibrated))
            break;  // the record notes the as-left check as not taken
        points[n].asLeftReference = value;
        points[n].asLeft = calibrated;
    }
    ApplyUpdateRule();
}

SCalibrationEntry CAiCalModel::Entry(const std::string& kind, float span) const {
    SCalibrationEntry entry = NewRecordEntry(device_, ChannelName(), kind, kUnit);
    entry.span = span;
    entry.tolerance = tolerance_.OfSpan(span);
    return entry;
}

void CAiCalModel::Record(const SCalibrationEntry& entry) {
    // The verdict is shown only when at least one as-left reading was taken. The entry is added in
    // any case.
    if (entry.AsLeft() != CheckResult::NotTaken)
        status_.InfoMessage(AsLeftVerdict(entry));
    AddToRecord(log_, entry, status_);
}

void CAiCalModel::SetPointCount(int index) {
    // Indices outside the PointCount enum are ignored.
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
    const std::string entry = Named("Zero Value");
    std::optional<std::string> refused = entry::Magnitude(entry, value, entry::kMaxEngineering);
    // Checked only when the value itself passed, so a single refusal is shown.
    if (!refused && (!std::isfinite(scaled) || !std::isfinite(calibrated)))
        refused = entry::Refusal(entry, "the input's reading is not a number");
    if (refused) {
        status_.Message(*refused);
        return;
    }
    // The zero shifts the reading by the entered value minus what the input read. It is judged
    // with gain 1 against the current range.
    if (auto question = entry::ImplausibleChange("the reading of " + ChannelName(), 1.0f,
                                                 value - calibrated, range_, kUnit);
        question && !status_.Ask(*question))
        return;
    zeroValue_ = value;
    // The scaled reading is what the device stores alongside the zero value.
    zeroReading_ = scaled;
    const bool written = device_.WriteAiZero(channel_, zeroValue_, zeroReading_);
    if (written)
        status_.InfoMessage("Calibration Complete");
    else
        status_.ErrorMessage("ERROR: Zero Input Failed");
    if (written) {
        // The signal is still applied: what the input reads now is its as-left reading.
        SCalibrationEntry record = Entry("Zero", range_);
        SCalibrationPoint point{"Zero", zeroValue_, calibrated, {}, {}};
        // When this read fails, the point is logged without an as-left reading.
        if (device_.ReadAiValue(channel_))
            point.asLeft = device_.Ai(channel_).value;
        record.points.push_back(point);
        Record(record);
    }
    // Runs after both success and failure. It refreshes the fields and also restarts any point
    // sequence in progress.
    Reload();
}

void CAiCalModel::EditRange() {
    float value = range_;
    const std::string entry = Named("Calibration Range");
    if (!dialogs_.GetValue(Prompt("AI %1d Calibration Range", channel_), value))
        return;
    std::optional<std::string> refused = entry::Magnitude(entry, value, entry::kMaxEngineering);
    // Zero or a negative range would make every target 0 or reverse their order.
    if (!refused && value <= 0.0f)
        refused = entry::Refusal(
            entry, kestrune::ValueText(value) + " is no span; the range must be greater than 0");
    if (refused) {
        status_.Message(*refused);
        return;
    }
    // The range stays on the page only, and nothing is written. It moves the targets until the
    // next ShowRecord derives the range from the stored record again.
    range_ = value;
    rangeText_ = FormatValue(range_);
    ShowTargets();
}

void CAiCalModel::EditBias() {
    float value = bias_;
    if (!dialogs_.GetValue(Prompt("AI %1d Bias", channel_), value))
        return;
    if (auto refused = entry::Magnitude(Named("Bias"), value, entry::kMaxEngineering)) {
        status_.Message(*refused);
        return;
    }
    // A bias change shifts the reading by the difference from the current bias, judged against the
    // range.
    if (auto question = entry::ImplausibleChange("the reading of " + ChannelName(), 1.0f,
                                                 value - bias_, range_, kUnit);
        question && !status_.Ask(*question))
        return;
    bias_ = value;
    biasText_ = FormatValue(bias_);
    // bias_ already holds the new value even when this write fails.
    if (device_.WriteAiBias(channel_, bias_))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Send AI Bias Failed");
}

}  // namespace kestrune
