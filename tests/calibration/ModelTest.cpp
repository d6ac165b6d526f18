/*
 * Tests drive the calibration page models for analog input, analog output, RTD and the Modbus test
 * page, and the reading dialog, against a simulated coprocessor bench. Each test builds a
 * CoprocBench and hands its wio, status and dialogs to a model. Scripted dialog answers are queued
 * before the press that opens the dialog, and some carry a callback that sets the simulated signal
 * first. The tests then check the bench's recorded prompts, message boxes, status line and
 * registers. Faults come from switching the firmware to BootLoader or closing the link; restoring
 * the firmware to Current brings the device back.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CalibrationFixtures.h"
#include "calibration/AiCalModel.h"
#include "calibration/AoCalModel.h"
#include "calibration/MbTestModel.h"
#include "calibration/RtdCalModel.h"

namespace kestrune {
namespace {

using test::CoprocBench;
using test::ScriptedDialogs;

// Scans linearly for an exact match, so a box text that only contains text does not count, and an
// empty list gives false.
bool Shown(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts)
        if (t == text)
            return true;
    return false;
}

// ---------------------------------------------------------------- analog input

class AiModel : public ::testing::Test {
protected:
    // model_ is built from members of bench_, so bench_ must stay declared before model_. Zero
    // noise makes readings exact, which lets the tests compare floats for equality.
    AiModel() : model_(bench_.wio, bench_.status, bench_.dialogs) {
        bench_.Registers().SetNoise(0.0f, 0.0f);
    }
    // A reading dialog answered with text after the input's signal was set to volts.
    void Reading(const std::string& text, float volts) {
        // The callback runs when the dialog takes its reading and sets input 0 only, whatever
        // channel is selected. It captures this, so the fixture must outlive the queued entry.
        bench_.dialogs.readings.push_back(
            {text, [this, volts] { bench_.Registers().Ai(0).signalVolts = volts; }});
    }
    // A reference to the device-side record of input 0. Tests preset it before Activate, or
    // inspect it after a write, without going through the model.
    sim::AiCalibration& Stored() { return bench_.Registers().Ai(0).calibration; }

    CoprocBench bench_;
    CAiCalModel model_;
};

// One point-count case: name labels the test, count is the code given to SetPointCount and
// expected back in pointsCode, and points is the order the buttons are enabled in.
struct Sequence {
    const char* name;
    int count;
    std::vector<int> points;
};

// Lets gtest print a case as its name instead of dumping its bytes.
void PrintTo(const Sequence& c, std::ostream* os) {
    *os << c.name;
}

class AiSequence : public AiModel, public ::testing::WithParamInterface<Sequence> {};

// Walks the whole sequence once. Each step checks that only the expected button is live, that it
// opens exactly one prompt, and that completion shows only on the last step.
TEST_P(AiSequence, EnablesOneButtonAfterAnotherWritesAtTheEndAndTakesTheAsLeftReadings) {
    const Sequence& s = GetParam();
    model_.Activate();
    model_.SetPointCount(s.count);
    // The mapping under test, e.g. code 1 gives {0, 4, 2}: low, high, then middle.
    EXPECT_EQ(CAiCalModel::SequencePoints(s.count), s.points);
    // Point k is 25 k + 1 units at 1 + k volts; the factory table reads 25 k there.
    auto value = [](int k) { return std::to_string(25 * k + 1); };
    // For k = 2 the point is typed as "51" at 3 V, where the factory table would read 50.
    auto volts = [](int k) { return 1.0f + static_cast<float>(k); };
    for (size_t n = 0; n < s.points.size(); ++n) {
        const int k = s.points[n];
        // ASSERT rather than EXPECT: pressing the wrong button below would desynchronise the
        // queued readings from the prompts.
        ASSERT_EQ(model_.EnabledPoint(), k);
        // Any other button does nothing.
        model_.PressPoint(k == 0 ? 1 : 0);
        // Each earlier step opened exactly one prompt, so after n steps there are n. The wrong
        // button just pressed added none.
        ASSERT_EQ(bench_.dialogs.prompts.size(), n);
        Reading(value(k), volts(k));
        // The last press writes the record and runs the as-left check in the same call, so those
        // readings must be queued before it.
        if (n + 1 == s.points.size())  // the as-left check, each signal applied again
            for (int j : s.points)
                Reading(value(j), volts(j));
        // Taken before the press and compared with the dialog's initial entry, which the press
        // records.
        const float target = model_.TargetOf(k);
        model_.PressPoint(k);
        EXPECT_EQ(bench_.dialogs.prompts[n], CAiCalModel::PointPrompt(k));
        EXPECT_FLOAT_EQ(bench_.dialogs.initials[n], target);
        // True only once the final point has been pressed.
        EXPECT_EQ(Shown(bench_.boxes.texts, "Calibration Complete"), n + 1 == s.points.size());
    }
    EXPECT_EQ(Stored().pointsCode, s.count);
    for (int k : s.points) {
        // Each taken point stores the typed value (25 k + 1) and the volts its callback applied.
        EXPECT_FLOAT_EQ(Stored().userValues[static_cast<size_t>(k)], 25.0f * k + 1.0f);
        EXPECT_FLOAT_EQ(Stored().readings[static_cast<size_t>(k)], volts(k));
    }
    EXPECT_EQ(model_.EnabledPoint(), 0);  // the record was read back: the low point again
    // The as-left check asked for each point again, with its value as the initial entry.
    ASSERT_EQ(bench_.dialogs.prompts.size(), 2 * s.points.size());
    for (size_t n = 0; n < s.points.size(); ++n) {
        EXPECT_EQ(bench_.dialogs.prompts[s.points.size() + n],
                  CAiCalModel::AsLeftPrompt(s.points[n]));
        // The as-left prompt starts from the stored user value, e.g. 51 for point 2.
        EXPECT_FLOAT_EQ(bench_.dialogs.initials[s.points.size() + n], 25.0f * s.points[n] + 1);
    }
    // Exactly these two boxes; nothing else was reported during the sequence.
    EXPECT_EQ(
        bench_.boxes.texts,
        (std::vector<std::string>{"Calibration Complete",
                                  "As-left check of AI 1: PASS, tolerance +/-0.500 eng. units"}));
}

// Codes 0, 1 and 2 give two, three and five points; the name lambda makes each case's test name
// its name field.
INSTANTIATE_TEST_SUITE_P(Counts, AiSequence,
                         ::testing::Values(Sequence{"Two", 0, {0, 4}},
                                           Sequence{"Three", 1, {0, 4, 2}},
                                           Sequence{"Five", 2, {0, 4, 3, 2, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that a two-point write fills the record's middle slots from what the model last read
// rather than from defaults.
TEST_F(AiModel, TwoPointRecordCarriesTheOtherPointsFromEarlierSequences) {
    // Distinct middle values show which source each slot of the written record came from.
    Stored().userValues = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    model_.Activate();
    model_.SetPointCount(CAiCalModel::kTwoPoint);
    Reading("1", 1.5f);
    model_.PressPoint(0);
    Reading("39", 4.5f);
    model_.PressPoint(4);
    // Points 1 to 3: the user values read from the device, readings 0 after creation.
    EXPECT_EQ(Stored().userValues, (std::array<float, 5>{1.0f, 10.0f, 20.0f, 30.0f, 39.0f}));
    EXPECT_EQ(Stored().readings, (std::array<float, 5>{1.5f, 0.0f, 0.0f, 0.0f, 4.5f}));

    // A five-point sequence, then two points again: 1 to 3 keep what the five-point one took.
    model_.SetPointCount(CAiCalModel::kFivePoint);
    // Point k is typed as 5 k at 1 + 0.5 k volts; e.g. k = 3 gives "15" at 2.5 V, the values
    // expected in slot 3 afterwards.
    for (int k : {0, 4, 3, 2, 1}) {
        Reading(std::to_string(5 * k), 1.0f + 0.5f * static_cast<float>(k));
        model_.PressPoint(k);
    }
    model_.SetPointCount(CAiCalModel::kTwoPoint);
    Reading("2", 0.9f);
    model_.PressPoint(0);
    Reading("22", 3.9f);
    model_.PressPoint(4);
    // The code 0 written here is the two-point code, matching kTwoPoint above.
    EXPECT_EQ(Stored().pointsCode, 0);
    EXPECT_EQ(Stored().userValues, (std::array<float, 5>{2.0f, 5.0f, 10.0f, 15.0f, 22.0f}));
    EXPECT_EQ(Stored().readings, (std::array<float, 5>{0.9f, 1.5f, 2.0f, 2.5f, 3.9f}));
}

// Runs the 100 % step three times: cancelled, then failing, then succeeding. The step only
// advances on success.
TEST_F(AiModel, CancelledOrFailedHundredPercentLeavesOnlyThatButton) {
    model_.Activate();
    Reading("0", 1.0f);
    model_.PressPoint(0);
    // A baseline of device answers, so the cancelled dialog's traffic can be counted exactly.
    const unsigned answered = bench_.coproc.Answered();
    // Empty text and no callback; the final true marks the answer as a cancel.
    bench_.dialogs.readings.push_back({"", nullptr, 0, true});  // Cancel
    model_.PressPoint(4);
    EXPECT_EQ(model_.EnabledPoint(), 4);
    EXPECT_EQ(bench_.coproc.Answered(), answered + 1);  // the dialog's one reading, no write
    EXPECT_TRUE(bench_.boxes.texts.empty());

    bench_.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);  // the reading fails
    model_.PressPoint(4);
    EXPECT_EQ(model_.EnabledPoint(), 4);
    EXPECT_EQ(bench_.boxes.texts, std::vector<std::string>{"ERROR: 100% Cal Point Failed"});
    // The entry still shows the untouched default, FormatValue(100.0f).
    EXPECT_EQ(model_.EntryText(4), FormatValue(100.0f));  // nothing stored

    bench_.coproc.SetFirmware(sim::CoprocFirmware::Current);
    Reading("100", 5.0f);
    model_.PressPoint(4);  // the step repeats
    // The next point is 3, matching the five-point order {0, 4, 3, 2, 1}. With no SetPointCount,
    // Activate leaves the five-point sequence in place.
    EXPECT_EQ(model_.EnabledPoint(), 3);
    EXPECT_EQ(model_.EntryText(4), "  100.000");
}

// A point taken on one input never goes into another input's calibration: selecting another
// input starts the sequence again, even when that input's record cannot be read.
TEST_F(AiModel, AnotherInputStartsTheSequenceAgainEvenWhenItsReloadFails) {
    model_.Activate();
    model_.SetPointCount(CAiCalModel::kTwoPoint);
    Reading("0", 1.0f);
    model_.PressPoint(0);
    ASSERT_EQ(model_.EnabledPoint(), 4);
    bench_.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);  // the line is down
    // The reload of input 1 fails with the line down, yet the channel still changes and the
    // sequence restarts at point 0.
    model_.SelectChannel(1);
    EXPECT_EQ(model_.Channel(), 1);
    EXPECT_EQ(model_.EnabledPoint(), 0);
    bench_.coproc.SetFirmware(sim::CoprocFirmware::Current);
    // A snapshot of input 1's record, so any write by the press below would show as a difference.
    const sim::AiCalibration before = bench_.Registers().Ai(1).calibration;
    bench_.Registers().Ai(1).signalVolts = 5.0f;
    Reading("100", 5.0f);
    // Only point 0 is enabled after the restart, so pressing 4 is ignored; the queued reading is
    // never consumed.
    model_.PressPoint(4);  // not offered: nothing is taken or written
    EXPECT_EQ(bench_.Registers().Ai(1).calibration.readings, before.readings);
    EXPECT_EQ(bench_.Registers().Ai(1).calibration.userValues, before.userValues);
    EXPECT_TRUE(bench_.boxes.texts.empty());
}

// The range is the high user value minus the low one, 20 − 4 = 16. Target k is range × k / 4, e.g.
// 12 for k = 3.
TEST_F(AiModel, RecordReadBackGivesRangeAndTargets) {
    Stored().userValues = {4.0f, 8.0f, 12.0f, 16.0f, 20.0f};
    // Before Activate nothing has been read, so every entry and target text is empty.
    for (int k = 0; k < 5; ++k)  // nothing to show before the record is read
        EXPECT_TRUE(model_.EntryText(k).empty() && model_.TargetText(k).empty());
    model_.Activate();
    EXPECT_FLOAT_EQ(model_.Range(), 16.0f);
    EXPECT_EQ(model_.RangeText(), "   16.000");
    const char* targets[5] = {"    0.000", "    4.000", "    8.000", "   12.000", "   16.000"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(model_.TargetText(k), targets[k]);
}

// Range and bias edits are checked for their effect on targets and for whether they reach the
// device.
TEST_F(AiModel, RangeAndBiasEntries) {
    model_.Activate();
    const unsigned answered = bench_.coproc.Answered();
    // Range 100 gives targets 25 k, with no device traffic, so the range is kept only in the
    // model.
    bench_.dialogs.Value(100.0f);
    model_.EditRange();
    EXPECT_EQ(bench_.dialogs.prompts.back(), "AI 1 Calibration Range");
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(model_.TargetOf(k), 25.0f * k);
    EXPECT_EQ(bench_.coproc.Answered(), answered);  // no device traffic

    // A cancelled bias dialog sends nothing; the bias typed next is written to the stored record.
    bench_.dialogs.Cancel();
    model_.EditBias();
    EXPECT_EQ(bench_.coproc.Answered(), answered);
    bench_.dialogs.Value(2.5f);
    model_.EditBias();
    EXPECT_EQ(bench_.dialogs.prompts.back(), "AI 1 Bias");
    EXPECT_FLOAT_EQ(Stored().bias, 2.5f);
    EXPECT_EQ(model_.BiasText(), "    2.500");
}

// Zero writes the entered value as the reading at the current signal, so input 0 then reads 12 at
// 1.6 V. The enabled point returns to 0.
TEST_F(AiModel, ZeroMakesTheInputReadTheEntryAndSelectingAnotherInputKeepsReadings) {
    model_.Activate();
    Reading("0", 1.0f);
    model_.PressPoint(0);
    Reading("12", 1.6f);
    model_.Zero();
    EXPECT_EQ(bench_.dialogs.prompts.back(), "Enter New zero Calibration Value");
    ASSERT_TRUE(bench_.wio.ReadAiValue(0));
    EXPECT_NEAR(bench_.wio.Ai(0).value, 12.0f, 1e-4);
    EXPECT_FLOAT_EQ(model_.ZeroReading(), 1.6f);
    EXPECT_EQ(model_.EnabledPoint(), 0);

    // Reading texts belong to the page, not to the selected input, so they survive the switch to
    // input 2.
    const std::string reading = model_.ReadingText(0);
    EXPECT_FALSE(reading.empty());
    model_.SelectChannel(2);
    EXPECT_EQ(model_.ReadingText(0), reading);
    EXPECT_EQ(model_.ValueText(), FormatValue(bench_.Registers().Calibrated(2, 4.2f)));
}

// Trend points come only from refreshes made while Update is on, and are stamped with the injected
// clock.
TEST_F(AiModel, TrendKeepsEachRefreshOfTheShownInputOnly) {
    int64_t now = 1000;
    // An injected clock makes the stored timestamps predictable: 2000 and 3000 for the two ticks
    // below.
    model_.SetTrendClock([&now] { return now; });
    model_.Activate();
    model_.Tick();  // "Update" off: no refresh, no point
    EXPECT_TRUE(model_.Trend().Empty());
    model_.SetUpdate(true);
    for (float volts : {2.0f, 3.0f}) {
        bench_.Registers().Ai(0).signalVolts = volts;
        now += 1000;
        model_.Tick();
    }
    ASSERT_EQ(model_.Trend().Size(), 2u);
    EXPECT_EQ(model_.Trend().Points()[1].timeMs, 3000);
    EXPECT_FLOAT_EQ(model_.Trend().Points()[1].value, 50.0f);  // 3 V on the factory table
    // Another input starts its own trend; the same one keeps it.
    model_.SelectChannel(0);
    EXPECT_EQ(model_.Trend().Size(), 2u);
    model_.SelectChannel(1);
    EXPECT_TRUE(model_.Trend().Empty());
}

// ---------------------------------------------------------------- analog output

struct LevelOrder {
    // Level presses in order, each with the meter reading typed for it.
    const char* name;
    std::vector<std::pair<bool, float>> steps;  // maximum?, measured mA
    // The block values expected after the last step.
    float minMa, maxMa;
};

void PrintTo(const LevelOrder& c, std::ostream* os) {
    *os << c.name;
}

// A plain parameterized suite: each case builds its own bench and model.
class AoLevels : public ::testing::TestWithParam<LevelOrder> {};

// The calibration block is written once, only after both levels are measured, and takes its
// non-level fields from the device.
TEST_P(AoLevels, WriteTheBlockOnceAfterBothLevels) {
    const LevelOrder& p = GetParam();
    CoprocBench bench;
    sim::AnalogOutput& ao = bench.Registers().Ao();
    // Presets that differ from the page's defaults, so the test can tell where each field of the
    // written block came from.
    ao.minMa = 3.0f;
    ao.maxMa = 21.0f;
    ao.engMin = -5.0f;
    ao.engMax = 50.0f;
    ao.bias = 1.0f;
    ao.initialFraction = 0.3f;
    // Not activated: the page's defaults are neither read nor typed, so the block takes the
    // engineering range, bias and initial value the device holds.
    CAoCalModel model(bench.wio, bench.status, bench.dialogs);
    for (size_t n = 0; n < p.steps.size(); ++n) {
        // minMa keeps its preset 3 until the final step writes the block.
        EXPECT_FLOAT_EQ(ao.minMa, 3.0f) << "no block before the last step";
        bench.dialogs.Value(p.steps[n].second);
        // Each press consumes the value queued just before it.
        p.steps[n].first ? model.MaximumLevel() : model.MinimumLevel();
    }
    EXPECT_FLOAT_EQ(ao.minMa, p.minMa);
    EXPECT_FLOAT_EQ(ao.maxMa, p.maxMa);
    EXPECT_FLOAT_EQ(ao.engMin, -5.0f);
    EXPECT_FLOAT_EQ(ao.engMax, 50.0f);
    EXPECT_FLOAT_EQ(ao.bias, 1.0f);
    EXPECT_FLOAT_EQ(ao.initialFraction, 0.3f);
    // The page now shows the engineering maximum that was read from the device.
    EXPECT_EQ(model.EngMaxText(), "   50.000");
    // Both level flags are cleared once the block is written.
    EXPECT_FALSE(model.MinDone());
    EXPECT_FALSE(model.MaxDone());
    // The as-left check was cancelled: the output stays at 0 %, and the page says so.
    ASSERT_EQ(bench.boxes.texts.size(), 2u);
    EXPECT_EQ(bench.boxes.texts[0], "AO Calibration Completed");
    EXPECT_EQ(bench.boxes.texts[1],
              "The output is still held at 0 % (about 4 mA): enter a value in Eng. Units and "
              "press \"Send AO Value\" to set it.");
}

// In LowTwiceHigh the second low reading, 4.2, replaces 4.1 in the block.
INSTANTIATE_TEST_SUITE_P(
    Orders, AoLevels,
    ::testing::Values(
        LevelOrder{"LowHighDefaults", {{false, 4.0f}, {true, 20.0f}}, 4.0f, 20.0f},
        LevelOrder{"HighLow", {{true, 20.2f}, {false, 3.9f}}, 3.9f, 20.2f},
        LevelOrder{"LowTwiceHigh", {{false, 4.1f}, {false, 4.2f}, {true, 20.3f}}, 4.2f, 20.3f}),
    [](const auto& info) { return std::string(info.param.name); });

// A level whose measurement is cancelled or refused ends the step: the output does not stay
// driven to that level unsaid. It goes back to the value the page sent before, or the page
// says that it is still held.
TEST(AoModel, LevelEndedWithoutAMeasurementReleasesTheOutput) {
    // One way a level can end without a measurement: cancelled, or refused because the typed value
    // is out of range.
    struct Case {
        const char* name;
        bool sentBefore;  // "Send AO Value" with 25 (Eng. Units) before the level
        bool maximum;
        const char* typed;  // the meter's reading typed; empty: cancelled
        const char* box;    // the last message box
        sim::OutputDrive drive;
    };
    // After a refusal or cancel, the output is restored to the last value sent, when there is one.
    const char* const setBack = "The output is set back to 25.000 (Eng. Units).";
    for (const Case& c : {
             Case{"CancelledLow", false, false, "",
                  "The output is still held at its minimum level (about 4 mA): enter a value "
                  "in Eng. Units and press \"Send AO Value\" to set it.",
                  sim::OutputDrive::Minimum},
             Case{"CancelledHighAfterAValue", true, true, "", setBack, sim::OutputDrive::Value},
             Case{"RefusedHighAfterAValue", true, true, "30", setBack, sim::OutputDrive::Value},
         }) {
        // Labels any failure with the case name, since the cases run in one test.
        SCOPED_TRACE(c.name);
        CoprocBench bench;
        CAoCalModel model(bench.wio, bench.status, bench.dialogs);
        model.Activate();
        // 25 on the default 0 to 100 range is 4 + 16 × 0.25 = 8 mA, the output checked below.
        if (c.sentBefore) {
            bench.dialogs.Value(25.0f);
            model.EditEngValue();
            model.SendValue();
        }
        if (*c.typed) {
            bench.dialogs.Typed(c.typed);
        } else {
            bench.dialogs.Cancel();
        }
        c.maximum ? model.MaximumLevel() : model.MinimumLevel();
        const auto& boxes = bench.boxes.texts;
        // Compares the last box, or an empty string when no box appeared.
        EXPECT_EQ(boxes.empty() ? std::string() : boxes.back(), c.box);
        EXPECT_EQ(bench.Registers().Drive(), c.drive);
        if (c.sentBefore) {
            EXPECT_NEAR(bench.Registers().TrueOutputMa(), 8.0f, 1e-4);
        }
        EXPECT_FALSE(model.MinDone());
        EXPECT_FALSE(model.MaxDone());
    }
}

// A level whose command fails stops before its dialog. Percent entries convert to mA and
// engineering units.
TEST(AoModel, FailingLevelOpensNoDialogAndPercentEntryConverts) {
    CoprocBench bench;
    CAoCalModel model(bench.wio, bench.status, bench.dialogs);
    model.Activate();
    EXPECT_EQ(model.MinMaText(), "    4.000");
    // 50 % sets the fraction to 0.5, shown as 4 + 16 × 0.5 = 12 mA and 50 on the 0 to 100 range.
    bench.dialogs.Value(50.0f);
    model.EditPercent();
    EXPECT_FLOAT_EQ(bench.Registers().Ao().fraction, 0.5f);
    EXPECT_EQ(model.PercentText(), "   50.000");
    EXPECT_EQ(model.MaText(), "   12.000");
    EXPECT_EQ(model.EngText(), "   50.000");

    bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);
    const size_t prompts = bench.dialogs.prompts.size();
    model.MinimumLevel();
    // The prompt count did not grow, so no measurement dialog was opened.
    EXPECT_EQ(bench.dialogs.prompts.size(), prompts);
    EXPECT_EQ(bench.boxes.texts.back(), "ERROR: Send \"Set AO To Min Value\" Failed");
    EXPECT_EQ(bench.statusLine.Last(), "Communication Link Failed");
    EXPECT_FALSE(model.MinDone());
}

// ---------------------------------------------------------------- RTD

// The page shows the temperature and the bias in the unit the device reports them in, and
// writes a bias typed in that unit as it is.
TEST(RtdModel, ShowsAndTakesTheDevicesUnit) {
    // Device unit flag, true temperature, the text expected, and the unit label.
    struct Case {
        bool english;
        float celsius;
        const char* shown;
        const char* unit;
    };
    // 100 °C shows as 212 in English units (100 × 1.8 + 32). The zero case checks that 0 is shown,
    // not treated as missing.
    for (const Case& c :
         {Case{false, 100.0f, "  100.000", "\u00b0C"}, Case{true, 100.0f, "  212.000", "\u00b0F"},
          Case{false, 0.0f, "    0.000", "\u00b0C"}}) {
        CoprocBench bench;
        bench.Registers().SetNoise(0.0f, 0.0f);
        // Option word 1 makes the device report English units, 0 metric.
        bench.Registers().SetOptionWord(c.english ? 1 : 0);
        bench.Registers().Rtd(0).celsius = c.celsius;
        CRtdCalModel model(bench.wio, bench.status, bench.dialogs);
        // The unit is unknown until Activate reads it.
        EXPECT_EQ(model.UnitText(), "");  // nothing read yet
        model.Activate();
        EXPECT_EQ(model.ValueText(), c.shown) << c.english;
        EXPECT_EQ(model.UnitText(), c.unit);
        EXPECT_EQ(model.EnglishSelected(), c.english);

        // 1.8 is written unchanged in both units, because the dialog takes it in the unit the
        // device reports.
        bench.dialogs.Value(1.8f);
        model.EditBias();
        EXPECT_EQ(bench.dialogs.prompts.back(), "RTD 1 Bias");
        EXPECT_FLOAT_EQ(bench.Registers().Rtd(0).bias, 1.8f) << c.english;
        EXPECT_EQ(bench.boxes.texts.back(), "Calibration Complete");
        // Reload reads the bias back from the device, so the text reflects what was written.
        model.Reload();
        EXPECT_EQ(model.BiasText(), "    1.800");
    }
    // A bias typed in one unit reaches a device in the other converted once.
    EXPECT_FLOAT_EQ(CRtdCalModel::BiasInUnits(1.8f, CWioDevice::kEnglish, CWioDevice::kMetric),
                    1.0f);
    // Only the 1.8 factor applies, with no 32° offset, because a bias is a temperature difference.
    EXPECT_FLOAT_EQ(CRtdCalModel::BiasInUnits(1.0f, CWioDevice::kMetric, CWioDevice::kEnglish),
                    1.8f);
    // Same units on both sides: the value is unchanged.
    EXPECT_FLOAT_EQ(CRtdCalModel::BiasInUnits(1.5f, CWioDevice::kMetric, CWioDevice::kMetric),
                    1.5f);
}

// "RTD Units Changed" only when the device then reports the units chosen: firmware of
// revision 4 or less has no unit setting, and choosing English there changes nothing.
TEST(RtdModel, UnitsChangeOnlyWhereTheDeviceHasTheSetting) {
    // Revision text and firmware for the device, the expected box, and the state expected after
    // choosing English.
    struct Case {
        const char* revision;
        sim::CoprocFirmware firmware;
        const char* box;
        uint16_t optionWord;  // afterwards
        bool english;         // selected after the next reload
    };
    for (const Case& c : {
             Case{"7730617-006", sim::CoprocFirmware::Current, "RTD Units Changed", 1, true},
             Case{"7730617-004", sim::CoprocFirmware::Older,
                  "RTD Units: the I/O client's firmware (revision 4) has no unit setting; its "
                  "RTDs read in \u00b0C. Nothing was written to the device.",
                  0, false},
         }) {
        SCOPED_TRACE(c.revision);
        // Starts from the bench's standard configuration and changes only the firmware and
        // revision.
        sim::CoprocConfig config = CoprocBench::Rtu38400();
        config.firmware = c.firmware;
        config.revisionText = c.revision;
        CoprocBench bench(config);
        bench.Registers().SetOptionWord(0);
        CRtdCalModel model(bench.wio, bench.status, bench.dialogs);
        model.Activate();
        // A baseline, so any EEPROM write made by the unit change can be detected.
        const uint32_t writes = bench.Registers().EepromWrites();
        model.SelectUnits(true);
        ASSERT_FALSE(bench.boxes.texts.empty());
        EXPECT_EQ(bench.boxes.texts.back(), c.box);
        EXPECT_EQ(bench.Registers().OptionWord(), c.optionWord);
        // An EEPROM write happens exactly when the option word changed.
        EXPECT_EQ(bench.Registers().EepromWrites() != writes, c.optionWord != 0);
        model.Reload();
        EXPECT_EQ(model.EnglishSelected(), c.english);
    }
}

// Another RTD whose values cannot be read shows none of the first one's, and takes no bias
// judged against the first one's until it has been read.
TEST(RtdModel, AnotherRtdThatCannotBeReadShowsNothingOfTheFirst) {
    CoprocBench bench;
    // Different biases for the two RTDs, so a stale value from RTD 1 would show on RTD 2.
    bench.Registers().Rtd(0).bias = 5.0f;
    bench.Registers().Rtd(1).bias = 1.0f;
    CRtdCalModel model(bench.wio, bench.status, bench.dialogs);
    model.Activate();
    ASSERT_EQ(model.BiasText(), "    5.000");
    bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);  // the line is down
    model.SelectChannel(1);
    EXPECT_EQ(model.Channel(), 1);
    // Both texts are emptied rather than left showing RTD 1's values.
    EXPECT_EQ(model.ValueText(), "");
    EXPECT_EQ(model.BiasText(), "");
    bench.coproc.SetFirmware(sim::CoprocFirmware::Current);
    const uint32_t writes = bench.Registers().EepromWrites();
    bench.dialogs.Value(1.5f);
    // RTD 2's units were never read, so the bias is refused even with the line back up.
    model.EditBias();
    EXPECT_EQ(bench.boxes.texts.back(),
              "RTD 2 Bias: the RTD's temperature and units have not been read from the device "
              "yet. Nothing was written to the device.");
    EXPECT_EQ(bench.Registers().EepromWrites(), writes);
    // Once the reload succeeds, RTD 2's own bias is shown.
    model.Reload();
    EXPECT_EQ(model.BiasText(), "    1.000");
}

TEST(RtdModel, FailingRefreshEmptiesTheValue) {
    CoprocBench bench;
    CRtdCalModel model(bench.wio, bench.status, bench.dialogs);
    // Update is set before Activate; Activate then starts the timer.
    model.SetUpdate(true);
    model.Activate();
    ASSERT_TRUE(model.TimerRunning());
    ASSERT_FALSE(model.ValueText().empty());
    bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);
    // A failing refresh clears the value and reports on the status line.
    model.Tick();
    EXPECT_TRUE(model.ValueText().empty());
    EXPECT_EQ(bench.statusLine.Last(), "ERROR-Communication Link Failed");
    // Leaving the page stops the timer.
    model.Deactivate();
    EXPECT_FALSE(model.TimerRunning());
}

// ---------------------------------------------------------------- Modbus test page

TEST(MbTestModel, ReadsRangesByTheStartRegistersClass) {
    CoprocBench bench;
    bench.Registers().SetNoise(0.0f, 0.0f);
    bench.Registers().Ai(0).signalVolts = 2.0f;
    // The Modbus page takes no dialogs; its errors go to the bench's message boxes.
    CMbTestModel page(bench.wio, bench.status);
    struct Case {
        const char* start;
        const char* end;
        const char* list;
    };
    // The start register picks the format. 83–84 are floats with six decimals: 2 V and its 25 on
    // the factory table. 77 and 78 are integers right-aligned in eight columns. 140 onward are
    // hexadecimal.
    for (const Case& c : {Case{"83", "84", "83,  2.000000\r\n84, 25.000000\r\n"},
                          Case{"78", "78", "78,       5\r\n"}, Case{"77", "77", "77,      12\r\n"},
                          Case{"140", "141", "140, 0x0\r\n141, 0x0\r\n"}}) {
        page.Read(c.start, c.end);
        EXPECT_EQ(page.List(), c.list) << c.start;
    }
    const unsigned answered = bench.coproc.Answered();
    // A start after the end sends no request and leaves the last list shown.
    page.Read("10", "5");
    EXPECT_EQ(page.List(), "140, 0x0\r\n141, 0x0\r\n");
    EXPECT_EQ(bench.coproc.Answered(), answered);
    // A refused request raises a box and keeps the previous list.
    page.Read("200", "201");  // no such register: the device refuses
    EXPECT_EQ(bench.boxes.texts, std::vector<std::string>{"ERROR: Modbus Request Failed"});
    EXPECT_EQ(page.List(), "140, 0x0\r\n141, 0x0\r\n");
}

// Write sends every parseable line of a multi-line text and skips the empty ones. The refresh runs
// only while the page's timer is running.
TEST(MbTestModel, WritesEveryLineAndRefreshesOnceASecond) {
    CoprocBench bench;
    CMbTestModel page(bench.wio, bench.status);
    // "12.9" lands as 12 in the integer register. 300 reads back as 0x2c, its low eight bits. The
    // unreadable "junk" line writes the value parsed from the line before, 2.5.
    page.Write("78,12.9\r\n\r\n141,300\r\n101, 2.5\r\n102,junk\r\n");
    EXPECT_EQ(bench.Registers().ResponseDelayMs(), 12);
    EXPECT_FLOAT_EQ(bench.Registers().Rtd(0).bias, 2.5f);
    EXPECT_FLOAT_EQ(bench.Registers().Rtd(1).bias, 2.5f);  // unreadable: the previous value
    page.Read("140", "141");
    EXPECT_EQ(page.List(), "140, 0x0\r\n141, 0x2c\r\n");

    // With Update on but the page not activated, Tick does not refresh, so the delay text stays
    // empty.
    page.SetUpdate(true);
    page.Tick();
    EXPECT_EQ(page.DelayText(), "");  // not shown: no timer
    page.Activate();
    ASSERT_TRUE(page.TimerRunning());
    page.Tick();
    EXPECT_EQ(page.DelayText(), "      12");
    // The expected count is formatted as the page formats it, right-aligned in eight columns.
    char writes[16];
    std::snprintf(writes, sizeof writes, "%8u", bench.Registers().EepromWrites());
    EXPECT_EQ(page.WritesText(), writes);
    bench.Registers().SetResponseDelayMs(7);
    page.Tick();
    EXPECT_EQ(page.DelayText(), "       7");
    bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);
    page.Tick();
    // A failed refresh replaces both texts with "-error-" rather than keeping stale numbers.
    EXPECT_EQ(page.DelayText(), "-error-");
    EXPECT_EQ(page.WritesText(), "-error-");
}

// ---------------------------------------------------------------- reading dialog

TEST(ReadingDialog, FirstReadingFailureEndsItAndLaterOnesKeepTheLastGood) {
    // If the first reading fails, the dialog never opens. A later failure keeps the last good
    // reading shown.
    CoprocBench bench;
    bench.Registers().SetNoise(0.0f, 0.0f);
    // With the link closed, Open's first reading fails, so the dialog reports ReadingFailed and
    // does not open.
    bench.wio.Link().Close();
    {
        CGetReadingModel dialog(bench.wio, bench.status, 0, "Enter Value", 1.0f, false);
        EXPECT_FALSE(dialog.Open());
        EXPECT_EQ(dialog.Result(), ReadingResult::ReadingFailed);
    }
    ASSERT_TRUE(bench.wio.Link().Open());

    // Channel 1 in continuous mode: the timer runs, and each Tick takes a new reading.
    CGetReadingModel dialog(bench.wio, bench.status, 1, "Enter Value", 1.0f, true);
    ASSERT_TRUE(dialog.Open());
    EXPECT_TRUE(dialog.Continuous());
    EXPECT_TRUE(dialog.TimerRunning());
    EXPECT_EQ(dialog.ReadingText(), "   50.000");
    bench.Registers().Ai(1).signalVolts = 4.0f;
    dialog.Tick();
    // At 4 V the factory table gives 75.
    EXPECT_EQ(dialog.ReadingText(), "   75.000");
    // Now takes a single reading and leaves continuous mode, stopping the timer.
    dialog.Now();
    EXPECT_FALSE(dialog.Continuous());
    EXPECT_FALSE(dialog.TimerRunning());

    bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);
    dialog.SetContinuous(true);
    // With continuous mode on again but the device failing, the tick reports on the status line
    // and keeps 75.
    dialog.Tick();
    EXPECT_EQ(bench.statusLine.Last(), "ERROR-Communication Link Failed");
    EXPECT_EQ(dialog.ReadingText(), "   75.000");

    // Sentinels show whether HandBack wrote to the outputs.
    float value = -1.0f, scaled = -1.0f, calibrated = -1.0f;
    EXPECT_EQ(dialog.HandBack(value, scaled, calibrated), ReadingResult::Cancelled);
    EXPECT_FLOAT_EQ(value, -1.0f);  // a cancelled dialog leaves the caller's values
    // After acceptance, value holds the typed number, scaled holds the last good reading's 4 V,
    // and calibrated holds its 75.
    dialog.Accept("74.5");
    EXPECT_EQ(dialog.HandBack(value, scaled, calibrated), ReadingResult::Accepted);
    EXPECT_FLOAT_EQ(value, 74.5f);
    EXPECT_FLOAT_EQ(scaled, 4.0f);
    EXPECT_FLOAT_EQ(calibrated, 75.0f);
}

}  // namespace
}  // namespace kestrune
