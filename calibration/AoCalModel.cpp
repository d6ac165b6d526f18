/*
 * Runs the analog output calibration page's logic. One output value is shown in three forms: a
 * percent fraction, engineering units and mA. Each edit goes to the device's converter and reads
 * all three back. A minimum level and a maximum level are driven and measured in any order; once
 * both are measured, the calibration block is written, read back cell by cell, checked as left at
 * 0 % and 100 %, and logged. The engineering range, bias and initial value are written one at a
 * time. The known_ bits record which of them the page already holds, so that a later read of the
 * block fills in only the others. While held_ is set, the output sits at a fixed level, and
 * ReleaseOutput tries to set it back to the last value sent.
 */
#include "calibration/AoCalModel.h"

#include <cmath>

#include "calibration/EntryChecks.h"
#include "calibration/RecordEntry.h"

namespace kestrune {

namespace {

constexpr const char* kMa = "mA";
constexpr const char* kMinimumEntry = "AO Measured Value at the Minimum Level";
constexpr const char* kMaximumEntry = "AO Measured Value at the Maximum Level";

}  // namespace

CAoCalModel::CAoCalModel(CWioDevice& device, CalStatus& status, ValueDialogs& dialogs,
                         CalibrationLog* log)
    : device_(device),
      status_(status),
      dialogs_(dialogs),
      log_(log),
      tolerance_(log ? log->Tolerance() : SCalibrationTolerance{}) {}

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
    // Every field came from the device, so KnowBlock needs no further read until another page
    // activation.
    known_ = kAll;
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
    // Sends the form just edited to the device's converter. The device then fills the other two
    // conversion cells.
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
    // The three forms are refreshed only when both the conversion and the read succeed. Otherwise
    // they keep their earlier values.
    if (!device_.ReadAoConversions()) {
        status_.ErrorMessage("ERROR: Read AO Conversions Failed");
        return;
    }
    status_.ShowConnected();
    const auto& block = device_.Ao().block;
    percentFraction_ = block[CWioDevice::kAoFraction];
    engValue_ = block[CWioDevice::kAoEngValue];
    maValue_ = block[CWioDevice::kAoMa];
    // From now on, SendValue has an engineering value to send.
    valueKnown_ = true;
    percentText_ = FormatValue(percentFraction_ * 100.0f);
    engText_ = FormatValue(engValue_);
    maText_ = FormatValue(maValue_);
}

void CAoCalModel::EditEngValue() {
    float value = engValue_;
    if (!dialogs_.GetValue("Enter Value for AO", value))
        return;
    if (auto refused = entry::Magnitude("AO Value", value, entry::kMaxEngineering)) {
        status_.Message(*refused);
        return;
    }
    engValue_ = value;
    valueKnown_ = true;
    engText_ = FormatValue(engValue_);
    ConvertFrom(Source::Engineering);
}

void CAoCalModel::EditPercent() {
    float value = percentFraction_ * 100.0f;
    if (!dialogs_.GetValue("Enter Value for AO (%FS)", value))
        return;
    if (auto refused = entry::Within("AO Value (%FS)", value, 0.0f, 100.0f, "%")) {
        status_.Message(*refused);
        return;
    }
    // A percent of 50 becomes the fraction 0.5 that the converter takes.
    percentFraction_ = value / 100.0f;
    percentText_ = FormatValue(percentFraction_);  // the fraction until the conversion refills it
    ConvertFrom(Source::Percent);
}

void CAoCalModel::EditMa() {
    float value = maValue_;
    if (!dialogs_.GetValue("Enter Value for AO (ma)", value))
        return;
    if (auto refused = entry::Within("AO Value (mA)", value, 0.0f, entry::kLoopMaxMa, kMa)) {
        status_.Message(*refused);
        return;
    }
    maValue_ = value;
    maText_ = FormatValue(maValue_);
    ConvertFrom(Source::Ma);
}

void CAoCalModel::SendValue() {
    if (!valueKnown_) {
        status_.Message(entry::Refusal("AO Value", "no value has been read or entered yet"));
        return;
    }
    // The engineering value is the one that is sent, whichever form was edited.
    if (!device_.WriteAoValue(engValue_)) {
        status_.ErrorMessage("ERROR: Send AO Value Failed");
        return;
    }
    status_.ShowConnected();
    lastSent_ = engValue_;
    // The output now follows the sent value, so there is nothing left to release.
    held_.clear();
}

std::optional<std::string> CAoCalModel::CheckLevel(bool maximum, float ma) const {
    const std::string entry = maximum ? kMaximumEntry : kMinimumEntry;
    if (auto refused = entry::Within(entry, ma, 0.0f, entry::kLoopMaxMa, kMa))
        return refused;
    // The order of the levels is checked only once the other level has been measured in this
    // round.
    if (!(maximum ? minDone_ : maxDone_))
        return std::nullopt;
    const float other = maximum ? minMa_ : maxMa_;
    const std::string otherText =
        ValueText(other) + " mA at the " + (maximum ? "minimum" : "maximum") + " level";
    if (ma == other)
        return entry::Refusal(
            entry, ValueText(ma) + " mA equals the " + otherText + "; the two levels must differ");
    // The maximum must exceed the minimum and the minimum must stay below the maximum. With a
    // minimum of 4.02 mA measured, a maximum entry of 3.9 fails because 3.9 > 4.02 is false, which
    // is refused as lying below.
    if ((ma > other) != maximum)
        return entry::Refusal(entry, ValueText(ma) + " mA lies " + (maximum ? "below" : "above") +
                                         " the " + otherText);
    return std::nullopt;
}

void CAoCalModel::Level(bool maximum) {
    const bool driven = maximum ? device_.SetAoMaximum() : device_.SetAoMinimum();
    if (!driven) {
        status_.ErrorMessage(maximum ? "ERROR: Send \"Set AO To Max Value\" Failed"
                                     : "ERROR: Send \"Set AO To Min Value\" Failed");
        return;
    }
    status_.ShowConnected();
    // Set before the dialog so that every early return below can tell the user where the output
    // was left.
    held_ = maximum ? "its maximum level (about 20 mA)" : "its minimum level (about 4 mA)";
    // A step that ends without a measurement does not leave the output at the level unsaid.
    float& measured = maximum ? maxMa_ : minMa_;
    float value = measured;
    if (!dialogs_.GetValue(
            maximum ? "Enter Measured Value (~20 ma)" : "Enter Measured Value (~4 ma)", value)) {
        ReleaseAndTell();
        return;
    }
    if (auto refused = CheckLevel(maximum, value)) {
        status_.Message(*refused);
        ReleaseAndTell();
        return;
    }
    // measured aliases minMa_ or maxMa_, so the field holds the level only after it passes the
    // check.
    measured = value;
    (maximum ? maxMaText_ : minMaText_) = FormatValue(value);
    bool& mine = maximum ? maxDone_ : minDone_;
    bool& other = maximum ? minDone_ : maxDone_;
    // The second level of a round clears both flags and writes the block. The next round then
    // needs two new measurements.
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

bool CAoCalModel::KnowBlock(const std::string& entry) {
    // known_ marks which fields the page already holds. Fields entered by the user are not
    // overwritten by the read below.
    if ((known_ & kAll) == kAll)
        return true;
    if (!device_.ReadAoBlock()) {
        status_.ShowLinkFailed("ERROR-");
        status_.Message(entry::Refusal(entry,
                                       "the output's engineering range, bias and initial value "
                                       "could not be read from the device"));
        return false;
    }
    const auto& block = device_.Ao().block;
    if (!(known_ & kEngMin)) {
        engMin_ = block[CWioDevice::kAoEngMin];
        engMinText_ = FormatValue(engMin_);
    }
    if (!(known_ & kEngMax)) {
        engMax_ = block[CWioDevice::kAoEngMax];
        engMaxText_ = FormatValue(engMax_);
    }
    if (!(known_ & kBias)) {
        bias_ = block[CWioDevice::kAoBias];
        biasText_ = FormatValue(bias_);
    }
    if (!(known_ & kInitial)) {
        initialPercent_ = block[CWioDevice::kAoInitial] * 100.0f;
        initialText_ = FormatValue(initialPercent_);
    }
    known_ = kAll;
    return true;
}

void CAoCalModel::ReleaseAndTell() {
    if (const std::string text = ReleaseOutput(); !text.empty())
        status_.Message(text);
}

std::string CAoCalModel::ReleaseOutput() {
    if (held_.empty())
        return {};
    // Restoring needs a value sent earlier. Without one, or when the write fails, held_ stays set
    // and the text tells the user how to release the output.
    if (lastSent_ && device_.WriteAoValue(*lastSent_)) {
        held_.clear();
        return "The output is set back to " + ValueText(*lastSent_) + " (Eng. Units).";
    }
    return "The output is still held at " + held_ +
           ": enter a value in Eng. Units and press \"Send AO Value\" to set it.";
}

std::optional<float> CAoCalModel::AsLeftAt(float fraction, const char* prompt, float nominal) {
    // Drives the output by converting the fraction to engineering units and sending that value.
    // This is the same path SendValue uses.
    if (!device_.ConvertAoPercent(fraction) || !device_.ReadAoConversions() ||
        !device_.WriteAoValue(device_.Ao().block[CWioDevice::kAoEngValue])) {
        status_.ErrorMessage("ERROR: Send AO Value Failed");
        return std::nullopt;
    }
    held_ = fraction == 0.0f ? "0 % (about 4 mA)" : "100 % (about 20 mA)";
    float value = nominal;
    // A cancel leaves held_ set, so the caller's ReleaseOutput still acts on it.
    if (!dialogs_.GetValue(prompt, value))
        return std::nullopt;
    const std::string entryName =
        fraction == 0.0f ? "AO As-Left Value at 0 %FS" : "AO As-Left Value at 100 %FS";
    if (auto refused = entry::Within(entryName, value, 0.0f, entry::kLoopMaxMa, kMa)) {
        status_.Message(*refused);
        return std::nullopt;
    }
    return value;
}

void CAoCalModel::WriteBlock() {
    const std::string entryName = "AO Calibration";
    if (!KnowBlock(entryName)) {
        ReleaseAndTell();
        return;
    }
    // Gain is the measured span over the nominal span, and the offset is the error at the minimum
    // level. If the levels are 4 and 20 mA, measuring 4.1 and 19.9 gives gain 15.8 / 16 ≈ 0.99 and
    // offset 0.1.
    const float gain = (maxMa_ - minMa_) / (entry::kLevelMaxMa - entry::kLevelMinMa);
    if (auto question = entry::ImplausibleChange("the output", gain, minMa_ - entry::kLevelMinMa,
                                                 entry::kLevelMaxMa - entry::kLevelMinMa, kMa);
        question && !status_.Ask(*question)) {
        status_.ShowConnected();
        ReleaseAndTell();
        return;
    }
    const float initialFraction = initialPercent_ / 100.0f;
    // The read-back check compares by position, so this order must match the first six cells of
    // the device block.
    const std::array<float, 6> written{minMa_, maxMa_, engMin_, engMax_, bias_, initialFraction};
    if (!device_.WriteAoCalibration(minMa_, maxMa_, engMin_, engMax_, bias_, initialFraction)) {
        status_.ErrorMessage("ERROR: AO Calibration Failed");
        ReleaseAndTell();
        return;
    }
    // Complete only once the device holds what was written.
    const bool readBack = device_.ReadAoBlock();
    bool kept = readBack;
    // Stops at the first cell that differs. A failed read leaves kept false from the start.
    for (size_t cell = 0; kept && cell < written.size(); ++cell)
        kept = device_.Ao().block[cell] == written[cell];
    if (!kept) {
        status_.ErrorMessage(readBack ? "ERROR: AO Calibration Failed: the device holds another "
                                        "calibration than the one written"
                                      : "ERROR: AO Calibration Failed: the calibration could not "
                                        "be read back");
        ReleaseAndTell();
        return;
    }
    status_.InfoMessage("AO Calibration Completed");

    SCalibrationEntry entry = NewRecordEntry(device_, "AO", "Min/Max", kMa);
    entry.span = entry::kLevelMaxMa - entry::kLevelMinMa;
    entry.tolerance = tolerance_.OfSpan(entry.span);
    entry.points = {{"Min level", entry::kLevelMinMa, minMa_, {}, {}},
                    {"Max level", entry::kLevelMaxMa, maxMa_, {}, {}}};
    // The 100 % check is taken only after the 0 % check succeeded, so a logged entry never has an
    // as-left at the maximum without one at the minimum.
    if (auto low = AsLeftAt(0.0f, kAsLeftMinPrompt, entry::kLevelMinMa)) {
        entry.points[0].asLeft = low;
        if (auto high = AsLeftAt(1.0f, kAsLeftMaxPrompt, entry::kLevelMaxMa))
            entry.points[1].asLeft = high;
    }
    // The conversion cells show the page's own value again.
    ConvertFrom(Source::Percent);

    std::string text;
    if (entry.AsLeft() != CheckResult::NotTaken)
        text = AsLeftVerdict(entry);
    // The release runs after the as-left pass, because AsLeftAt holds the output at each check
    // level.
    const std::string release = ReleaseOutput();
    // The verdict and the release note are joined into a single message.
    if (!release.empty())
        text += (text.empty() ? "" : "\n") + release;
    if (!text.empty())
        status_.InfoMessage(text);
    AddToRecord(log_, entry, status_);
}

void CAoCalModel::EditAndWrite(const char* prompt, const std::string& entryName, float& field,
                               std::string& text, Known which, bool (CWioDevice::*write)(float),
                               const char* failure) {
    // One path serves the engineering minimum, the engineering maximum and the bias. write selects
    // the device call that stores the edited field.
    float value = field;
    if (!dialogs_.GetValue(prompt, value))
        return;
    std::optional<std::string> refused = entry::Magnitude(entryName, value, entry::kMaxEngineering);
    if (refused) {
        status_.Message(*refused);
        return;
    }
    // The span and the bias are judged against the range the device holds.
    if (!KnowBlock(entryName))
        return;
    // The engineering limits are only checked against each other. The bias goes through the
    // plausibility question, with its change measured against Span().
    if (which == kEngMin || which == kEngMax) {
        const float other = which == kEngMin ? engMax_ : engMin_;
        if (value == other) {
            status_.Message(
                entry::Refusal(entryName, ValueText(value) + " equals the engineering " +
                                              (which == kEngMin ? "maximum" : "minimum") +
                                              "; the output would have no span"));
            return;
        }
    } else if (auto question = entry::ImplausibleChange("the output", 1.0f, value - bias_, Span());
               question && !status_.Ask(*question)) {
        return;
    }
    field = value;
    // The field counts as known once edited, even if the write below fails.
    known_ |= which;
    text = FormatValue(field);
    if (!(device_.*write)(field)) {
        status_.ErrorMessage(failure);
        return;
    }
    // A new range or bias changes the mapping, so the engineering and percent forms are computed
    // again from the current mA value.
    ConvertFrom(Source::Ma);
    status_.ShowConnected();
}

void CAoCalModel::EditEngMin() {
    EditAndWrite("Enter Low Value", "AO Engineering Minimum", engMin_, engMinText_, kEngMin,
                 &CWioDevice::WriteAoEngMin, "ERROR: Send AO Engr Min Value Failed");
}

void CAoCalModel::EditEngMax() {
    EditAndWrite("Enter High Value", "AO Engineering Maximum", engMax_, engMaxText_, kEngMax,
                 &CWioDevice::WriteAoEngMax, "ERROR: Send AO Engr Max Value Failed");
}

void CAoCalModel::EditBias() {
    EditAndWrite("Enter Bias Value (Eng. Units)", "AO Bias", bias_, biasText_, kBias,
                 &CWioDevice::WriteAoBias, "ERROR: Send AO Bias Failed");
}

void CAoCalModel::EditInitial() {
    float value = initialPercent_;
    if (!dialogs_.GetValue("Enter Initial Value (% Full Scale)", value))
        return;
    if (auto refused = entry::Within("AO Initial Value", value, 0.0f, 100.0f, "%")) {
        status_.Message(*refused);
        return;
    }
    initialPercent_ = value;
    // The initial value counts as known from this point, so KnowBlock will not overwrite it.
    known_ |= kInitial;
    initialText_ = FormatValue(initialPercent_);
    // The entered percent is written as a fraction, so 40 is sent as 0.4.
    if (device_.WriteAoInitial(initialPercent_ / 100.0f))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Send AO Initial Failed");
}

}  // namespace kestrune
