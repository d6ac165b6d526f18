// Entries the calibration pages refuse, or ask about, before anything reaches the device:
// each case works a page model against the simulated instrument, the dialogs answered as a
// technician would, and afterwards the device's calibration registers (and its count of
// EEPROM writes) are as they were. A few cases that do write show what is written instead.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "CalibrationFixtures.h"
#include "calibration/AiCalModel.h"
#include "calibration/AoCalModel.h"
#include "calibration/RtdCalModel.h"

namespace kestrune {
namespace {

using test::CoprocBench;

// The page models on one simulated instrument without noise.
struct Pages {
    Pages()
        : ai(bench.wio, bench.status, bench.dialogs),
          ao(bench.wio, bench.status, bench.dialogs),
          rtd(bench.wio, bench.status, bench.dialogs) {
        bench.Registers().SetNoise(0.0f, 0.0f);
    }
    sim::IoRegisterMap& Registers() { return bench.Registers(); }
    // A reading dialog answered with text after AI 1's signal was set to volts.
    void Reading(const std::string& text, float volts) {
        bench.dialogs.readings.push_back(
            {text, [this, volts] { bench.Registers().Ai(0).signalVolts = volts; }});
    }
    // The two points of a 2-point calibration of AI 1.
    void TwoPoints(const std::string& low, float lowVolts, const std::string& high,
                   float highVolts) {
        ai.Activate();
        ai.SetPointCount(CAiCalModel::kTwoPoint);
        Reading(low, lowVolts);
        ai.PressPoint(0);
        Reading(high, highVolts);
        ai.PressPoint(4);
    }
    // The output's two levels with the meter's readings typed.
    void Levels(const std::string& low, const std::string& high) {
        ao.Activate();
        bench.dialogs.Typed(low);
        ao.MinimumLevel();
        bench.dialogs.Typed(high);
        ao.MaximumLevel();
    }

    CoprocBench bench;
    CAiCalModel ai;
    CAoCalModel ao;
    CRtdCalModel rtd;
};

// Every calibration register as the device answers it, and its EEPROM write count.
std::vector<uint8_t> CalibrationRegisters(sim::IoRegisterMap& map) {
    std::vector<uint8_t> all;
    for (uint16_t reg :
         {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 144}) {
        std::vector<uint8_t> wire;
        EXPECT_EQ(map.Read(reg, 1, wire), sim::ModbusException::None) << reg;
        all.insert(all.end(), wire.begin(), wire.end());
    }
    const uint32_t writes = map.EepromWrites();
    all.insert(all.end(), reinterpret_cast<const uint8_t*>(&writes),
               reinterpret_cast<const uint8_t*>(&writes) + sizeof writes);
    return all;
}

struct Case {
    const char* name;
    std::function<void(Pages&)> act;
    std::string box = {};      // the last message box ("" for none)
    std::string refused = {};  // what a value dialog said of the text typed ("" for nothing)
    bool unchanged = true;
    std::function<void(Pages&)> check = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<Case> {};

TEST_P(Refusal, NamesTheEntryAndLeavesTheDeviceAsItWas) {
    const Case& c = GetParam();
    Pages pages;
    pages.bench.Registers().SetOptionWord(0);
    const std::vector<uint8_t> before = CalibrationRegisters(pages.Registers());
    c.act(pages);
    const auto& boxes = pages.bench.boxes.texts;
    EXPECT_EQ(boxes.empty() ? std::string() : boxes.back(), c.box);
    const auto& refused = pages.bench.dialogs.refused;
    EXPECT_EQ(refused.empty() ? std::string() : refused.back(), c.refused);
    if (c.unchanged)
        EXPECT_EQ(CalibrationRegisters(pages.Registers()), before);
    else
        EXPECT_NE(CalibrationRegisters(pages.Registers()), before);
    if (c.check)
        c.check(pages);
}

const char* const kNothing = ". Nothing was written to the device.";
const char* const kStillHeld =
    "The output is still held at its maximum level (about 20 mA): enter a value in Eng. Units "
    "and press \"Send AO Value\" to set it.";
const char* const kStillHeldAtMinimum =
    "The output is still held at its minimum level (about 4 mA): enter a value in Eng. Units "
    "and press \"Send AO Value\" to set it.";

// A check that the box before the last one said text.
std::function<void(Pages&)> BoxBefore(std::string text) {
    return [text](Pages& p) {
        const auto& boxes = p.bench.boxes.texts;
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[boxes.size() - 2], text);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Refusal,
    ::testing::Values(
        // 1: two points read at the same signal would give an infinite gain.
        Case{"AiPointsAtTheSameReading", [](Pages& p) { p.TwoPoints("4", 2.0f, "20", 2.0f); },
             std::string("AI 1 100% point: the input reads 2.000 V here as at the Low point; "
                         "apply the point's signal and take it again") +
                 kNothing,
             "", true,
             [](Pages& p) {
                 EXPECT_EQ(p.ai.EnabledPoint(), 4);  // the point is taken again
             }},
        // 2: equal level currents.
        // Each refused or cancelled level also says that the output stays at that level.
        Case{"AoLevelsMeasuredEqual", [](Pages& p) { p.Levels("4", "4"); }, kStillHeld, "", true,
             BoxBefore(std::string("AO Measured Value at the Maximum Level: 4.000 mA equals the "
                                   "4.000 mA at the minimum level; the two levels must differ") +
                       kNothing)},
        // 3: texts that are no number, or too large for a register.
        Case{"AoMeasuredNan", [](Pages& p) { p.Levels("4", "nan"); }, kStillHeld,
             "\"nan\" is not a number"},
        Case{"AoMeasuredTooLarge", [](Pages& p) { p.Levels("1e39", "20"); }, kStillHeldAtMinimum,
             "\"1e39\" is too large for the device's registers", true,
             [](Pages& p) { EXPECT_FALSE(p.ao.MinDone()); }},
        Case{"AoMaximumEmpty", [](Pages& p) { p.Levels("4", ""); }, kStillHeld,
             "no number was entered", true,
             [](Pages& p) { EXPECT_EQ(p.ao.MaxMaText(), "   20.000"); }},
        Case{"AiPointEmpty", [](Pages& p) { p.TwoPoints("", 1.0f, "100", 5.0f); }, "",
             "no number was entered", true, [](Pages& p) { EXPECT_EQ(p.ai.EnabledPoint(), 0); }},
        Case{"AiRangeBeyondTheRegister",
             [](Pages& p) {
                 p.ai.Activate();
                 p.bench.dialogs.Value(1e38f);
                 p.ai.EditRange();
             },
             std::string("AI 1 Calibration Range: 1e+38 lies outside -10000000.000 to "
                         "10000000.000") +
                 kNothing,
             "", true, [](Pages& p) { EXPECT_EQ(p.ai.TargetText(4), "  100.000"); }},
        // 4: equal or reversed points, zero spans, values out of range, implausible changes.
        Case{"AiPointsReversed", [](Pages& p) { p.TwoPoints("20", 1.0f, "4", 5.0f); },
             std::string("AI 1 100% point: its value 4.000 lies below the Low point's 20.000; "
                         "the points must rise from Low to 100%") +
                 kNothing},
        Case{"AiPointsEqual", [](Pages& p) { p.TwoPoints("4", 1.0f, "4", 5.0f); },
             std::string("AI 1 100% point: its value 4.000 equals the Low point's; the points "
                         "must rise from Low to 100%") +
                 kNothing},
        Case{"AiGainThreeRefused", [](Pages& p) { p.TwoPoints("0", 1.0f, "300", 5.0f); },
             "This calibration changes the reading of AI 1 by more than a factor of 2 (gain "
             "3.000). Write it anyway?",
             "", true, [](Pages& p) { EXPECT_EQ(p.ai.EnabledPoint(), 0); }},
        Case{"AiGainThreeConfirmed",
             [](Pages& p) {
                 p.bench.boxes.answers.push_back(MessageBoxes::Answer::Yes);
                 p.TwoPoints("0", 1.0f, "300", 5.0f);
             },
             "Calibration Complete", "", false,
             [](Pages& p) {
                 EXPECT_FLOAT_EQ(p.Registers().Ai(0).calibration.userValues[4], 300.0f);
             }},
        Case{"AiBiasBeyondHalfTheSpan",
             [](Pages& p) {
                 p.ai.Activate();
                 p.bench.dialogs.Value(60.0f);
                 p.ai.EditBias();
             },
             "This calibration changes the reading of AI 1 by more than half its span (60.000 "
             "eng. units on a span of 100.000 eng. units). Write it anyway?"},
        Case{"AiZeroBeyondTheRegister",
             [](Pages& p) {
                 p.ai.Activate();
                 p.bench.dialogs.readings.push_back({"1e8"});
                 p.ai.Zero();
             },
             std::string("AI 1 Zero Value: 1e+08 lies outside -10000000.000 to "
                         "10000000.000") +
                 kNothing},
        Case{"AoLevelsReversed", [](Pages& p) { p.Levels("20", "4"); }, kStillHeld, "", true,
             BoxBefore(std::string("AO Measured Value at the Maximum Level: 4.000 mA lies below "
                                   "the 20.000 mA at the minimum level") +
                       kNothing)},
        Case{"AoLevelBeyondTheLoop", [](Pages& p) { p.Levels("4", "30"); }, kStillHeld, "", true,
             BoxBefore(std::string("AO Measured Value at the Maximum Level: 30.000 mA lies "
                                   "outside 0.000 mA to 24.000 mA") +
                       kNothing)},
        Case{"AoOffsetBeyondHalfTheSpan", [](Pages& p) { p.Levels("13", "21"); }, kStillHeld, "",
             true,
             BoxBefore("This calibration changes the output by more than half its span (9.000 "
                       "mA on a span of 16.000 mA). Write it anyway?")},
        Case{"AoEngineeringSpanZero",
             [](Pages& p) {
                 p.ao.Activate();
                 p.bench.dialogs.Value(100.0f);
                 p.ao.EditEngMin();
             },
             std::string("AO Engineering Minimum: 100.000 equals the engineering maximum; the "
                         "output would have no span") +
                 kNothing},
        Case{"AoInitialAboveFullScale",
             [](Pages& p) {
                 p.ao.Activate();
                 p.bench.dialogs.Typed("150");
                 p.ao.EditInitial();
             },
             std::string("AO Initial Value: 150.000 % lies outside 0.000 % to 100.000 %") +
                 kNothing},
        // 6: a bias before the RTD's units are known; one typed in °C goes to the device as
        // typed.
        Case{"RtdBiasBeforeItsUnitsAreRead",
             [](Pages& p) {
                 p.bench.dialogs.Value(1.0f);
                 p.rtd.EditBias();
             },
             std::string("RTD 1 Bias: the RTD's temperature and units have not been read from "
                         "the device yet") +
                 kNothing},
        Case{"RtdBiasInCelsiusWrittenAsTyped",
             [](Pages& p) {
                 p.rtd.Activate();
                 p.bench.dialogs.Value(1.5f);
                 p.rtd.EditBias();
             },
             "Calibration Complete", "", false,
             [](Pages& p) {
                 EXPECT_FLOAT_EQ(p.Registers().Rtd(0).bias, 1.5f);
                 EXPECT_EQ(p.rtd.UnitText(), "\u00b0C");
             }},
        // 7: the page's defaults are never written: what the block needs and was not read is
        // read just before the write, and the write is refused when that fails.
        Case{"AoBlockNotReadable",
             [](Pages& p) {
                 p.bench.dialogs.Typed("4");
                 p.ao.MinimumLevel();
                 // The meter is read; meanwhile the I/O client stops answering reads.
                 p.bench.dialogs.Value([&p] {
                     p.bench.coproc.SetFirmware(sim::CoprocFirmware::BootLoader);
                     return 20.0f;
                 });
                 p.ao.MaximumLevel();
             },
             kStillHeld, "", true,
             BoxBefore(std::string("AO Calibration: the output's engineering range, bias and "
                                   "initial value could not be read from the device") +
                       kNothing)},
        // 7: after the calibration the output runs at the value the page sent before.
        Case{"AoOutputSetBack",
             [](Pages& p) {
                 p.ao.Activate();
                 p.bench.dialogs.Value(25.0f);
                 p.ao.EditEngValue();
                 p.ao.SendValue();
                 for (const char* meter : {"4", "20", "4", "20"})
                     p.bench.dialogs.Typed(meter);
                 p.ao.MinimumLevel();
                 p.ao.MaximumLevel();
             },
             "As-left check of AO: PASS, tolerance +/-0.080 mA\nThe output is set back to "
             "25.000 (Eng. Units).",
             "", false,
             [](Pages& p) {
                 EXPECT_EQ(p.Registers().Drive(), sim::OutputDrive::Value);
                 EXPECT_NEAR(p.Registers().TrueOutputMa(), 8.0f, 1e-4);
             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
