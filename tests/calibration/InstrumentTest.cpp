#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "CalibrationFixtures.h"
#include "calibration/AiCalModel.h"
#include "calibration/AoCalModel.h"
#include "calibration/CommProfile.h"
#include "calibration/RtdCalModel.h"
#include "calibration/WioConnection.h"
#include "sim/device/Device.h"
#include "tests/support/KnownErrorsInstrument.h"

namespace kestrune {
namespace {

// A wireless I/O client whose inputs and output are off by a gain and an offset, reached the
// way the program reaches it (connection, pass-through, Modbus), calibrated through the page
// models with the dialogs answered as a technician with a calibrator and a meter would.
class InstrumentBench : public ::testing::Test {
protected:
    static constexpr float kAiNoiseVolts = test::KnownErrorsInstrument::kAiNoiseVolts;
    static constexpr float kRtdNoise = test::KnownErrorsInstrument::kRtdNoise;

    InstrumentBench()
        : wio_(line().Clock()),
          status_(statusLine_, boxes_, [this] { return wio_.Link().GetSettings().portName; }),
          dialogs_(wio_, status_),
          connection_(
              wio_, profile_, status_, [] { return std::vector<std::string>{}; }, line().Clock()) {}

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestrune-instrument-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        log_ = std::make_unique<CalibrationLog>(folder_);
        SCommSettings s = LoadCommSettings(profile_);
        s.portName = line().PortName();
        s.baudIndex = 3;
        s.autoPort = 0;
        SaveCommSettings(profile_, s);
        ASSERT_EQ(connection_.Connect(), ConnectCode::Connected);
    }
    void TearDown() override {
        wio_.Link().Close();
        std::filesystem::remove_all(folder_);
    }

    sim::VirtualDevice& line() { return *instrument_.line; }
    sim::IoRegisterMap& Registers() { return instrument_.coprocessor->Registers(); }

    std::vector<std::string> LogLines() {
        std::ifstream in(log_->File(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    test::KnownErrorsInstrument instrument_;
    MemoryProfile profile_;
    test::RecordingStatus statusLine_;
    test::RecordingBoxes boxes_;
    CWioDevice wio_;
    CalStatus status_;
    test::ScriptedDialogs dialogs_;
    CWioConnection connection_;
    std::filesystem::path folder_;
    std::unique_ptr<CalibrationLog> log_;
};

// The fields of a record line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line.substr(0, line.find('\r')));
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

TEST_F(InstrumentBench, AnalogInputReadsTrueAfterAFivePointCalibrationAndTheRecordShowsIt) {
    const float trueValues[5] = {0.0f, 25.0f, 50.0f, 75.0f, 100.0f};
    // Noise of the signal, in engineering units (25 units per volt, a little less with the
    // stage's gain), on the reading now and on each reading the calibration was taken from.
    const float noise = 2.0f * kAiNoiseVolts * 25.0f + 1e-3f;
    auto readsAt = [&](float value) {
        Registers().Ai(0).trueValue = value;
        EXPECT_TRUE(wio_.ReadAiValue(0));
        return wio_.Ai(0).value;
    };
    // As found, the factory table (0 to 100 over 1 to 5 V) reads the stage's 1.05 (1 V +
    // 0.04 V per unit) - 0.12 V as 1.05 v - 1.75.
    auto asFound = [](float v) { return 1.05f * v - 1.75f; };
    for (float v : trueValues)
        EXPECT_NEAR(readsAt(v), asFound(v), noise) << "before, at " << v;

    CAiCalModel page(wio_, status_, dialogs_, log_.get());
    page.Activate();
    page.SetPointCount(CAiCalModel::kFivePoint);
    const std::vector<int> order{0, 4, 3, 2, 1};
    auto apply = [this, &trueValues](int k) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", trueValues[k]);
        const float v = trueValues[k];
        return test::ScriptedDialogs::Reading{text, [this, v] { Registers().Ai(0).trueValue = v; },
                                              2};
    };
    for (int k : order) {
        dialogs_.readings.push_back(apply(k));
        if (k == order.back())  // then the as-left check, each point applied again
            for (int j : order)
                dialogs_.readings.push_back(apply(j));
        page.PressPoint(k);
    }
    ASSERT_EQ(boxes_.texts.size(), 2u);
    EXPECT_EQ(boxes_.texts[0], "Calibration Complete");
    EXPECT_EQ(boxes_.texts[1], "As-left check of AI 1: PASS, tolerance +/-0.500 eng. units");

    for (float v : trueValues)
        EXPECT_NEAR(readsAt(v), v, noise) << "after, at " << v;
    for (float v : {12.5f, 60.0f, 90.0f})
        EXPECT_NEAR(readsAt(v), v, noise) << "between the points, at " << v;

    // The record: the device, the channel, the tolerance (0.5 % of the span of 100), failed as
    // found and passed as left, then per point its reference, the reading and error as found
    // and as left.
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> f = Fields(lines[1]);
    ASSERT_EQ(f.size(), 11u + 5u * 7u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(f.begin() + 1, f.begin() + 11),
              (std::vector<std::string>{"7730617-006", "6", "192", "AI 1", "5 Point", "eng. units",
                                        "100.000", "0.500", "FAIL", "PASS"}));
    for (size_t n = 0; n < order.size(); ++n) {
        const float v = trueValues[order[n]];
        const auto point = f.begin() + 11 + static_cast<std::ptrdiff_t>(7 * n);
        auto number = [&](int at) { return ParseEntry(*(point + at)); };
        EXPECT_EQ(*point, std::vector<std::string>(
                              {"Low", "25%", "50%", "75%", "100%"})[static_cast<size_t>(order[n])]);
        EXPECT_FLOAT_EQ(number(1), v);
        EXPECT_NEAR(number(2), asFound(v), noise) << "as found at " << v;
        EXPECT_NEAR(number(3), number(2) - v, 0.0011f);
        EXPECT_FLOAT_EQ(number(4), v);
        EXPECT_NEAR(number(5), v, noise) << "as left at " << v;
        EXPECT_NEAR(number(6), number(5) - v, 0.0011f);
    }
}

TEST_F(InstrumentBench, AnalogOutputDrivesTrueCurrentsAfterCalibrationAndIsSetBack) {
    CAoCalModel page(wio_, status_, dialogs_, log_.get());
    page.Activate();
    auto currentFor = [&](float eng) {
        EXPECT_TRUE(wio_.WriteAoValue(eng));
        return Registers().TrueOutputMa();
    };
    EXPECT_GT(std::fabs(currentFor(0.0f) - 4.0f), 0.01f);
    EXPECT_GT(std::fabs(currentFor(100.0f) - 20.0f), 0.01f);
    // The output runs at 30 % of its range, sent from the page.
    dialogs_.Value(30.0f);
    page.EditEngValue();
    page.SendValue();

    // The technician reads the meter at each level, and at 0 % and 100 % afterwards.
    for (int n = 0; n < 4; ++n)
        dialogs_.Value([this] { return Registers().TrueOutputMa(); });
    page.MinimumLevel();
    page.MaximumLevel();
    EXPECT_EQ(dialogs_.prompts.back(), CAoCalModel::kAsLeftMaxPrompt);
    ASSERT_EQ(boxes_.texts,
              (std::vector<std::string>{"AO Calibration Completed",
                                        "As-left check of AO: PASS, tolerance +/-0.080 mA\nThe "
                                        "output is set back to 30.000 (Eng. Units)."}));
    EXPECT_EQ(Registers().Drive(), sim::OutputDrive::Value);
    EXPECT_NEAR(Registers().TrueOutputMa(), 8.8f, 0.01f);

    EXPECT_NEAR(currentFor(0.0f), 4.0f, 0.01f);
    EXPECT_NEAR(currentFor(100.0f), 20.0f, 0.01f);
    EXPECT_NEAR(currentFor(50.0f), 12.0f, 0.01f);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> f = Fields(lines[1]);
    ASSERT_EQ(f.size(), 11u + 2u * 7u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.begin() + 11),
              (std::vector<std::string>{"AO", "Min/Max", "mA", "16.000", "0.080", "FAIL", "PASS"}));
    // As found at the levels, 1.02 × 4 - 0.15 and 1.02 × 20 - 0.15 mA.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 11, f.begin() + 15),
              (std::vector<std::string>{"Min level", "4.000", "3.930", "-0.070"}));
    EXPECT_EQ(std::vector<std::string>(f.begin() + 18, f.begin() + 22),
              (std::vector<std::string>{"Max level", "20.000", "20.250", "0.250"}));
}

TEST_F(InstrumentBench, RtdReadsTrueAfterItsBias) {
    CRtdCalModel page(wio_, status_, dialogs_, log_.get());
    page.Activate();
    ASSERT_FALSE(page.EnglishSelected());  // Metric: degrees Celsius, as the device reports
    EXPECT_EQ(page.UnitText(), "\u00b0C");
    const float trueShown = 25.0f;
    const float noise = 2.0f * kRtdNoise;
    const float before = ParseEntry(page.ValueText());
    EXPECT_NEAR(before, 26.5f, noise);  // the sensor reads 1.5 °C too warm

    // Bias = what should be shown minus what is shown, in the page's unit.
    dialogs_.Value(trueShown - before);
    page.EditBias();
    ASSERT_EQ(boxes_.texts, std::vector<std::string>{"Calibration Complete"});
    EXPECT_FLOAT_EQ(Registers().Rtd(0).bias, trueShown - before);
    for (int n = 0; n < 5; ++n) {
        page.Reload();
        EXPECT_NEAR(ParseEntry(page.ValueText()), trueShown, noise);
    }
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> f = Fields(lines[1]);
    ASSERT_EQ(f.size(), 11u + 7u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.begin() + 12),
              (std::vector<std::string>{"RTD 1", "Bias", "degC", "0.000", "0.500", "FAIL", "PASS",
                                        "Bias"}));
    EXPECT_NEAR(ParseEntry(f[12]), trueShown, noise);  // the reference
    EXPECT_NEAR(ParseEntry(f[13]), 26.5f, noise);      // as found
    EXPECT_NEAR(ParseEntry(f[16]), trueShown, noise);  // as left
}

TEST(InstrumentConfig, KeysSetTrueValuesAndErrors) {
    sim::DeviceConfig config;
    std::string error;
    ASSERT_TRUE(
        sim::ParseDeviceConfig("family = 3\nai1 = 12.5\nai2_gain = 1.05\n"
                               "ai2_offset = -0.1\nao_gain = 0.98\nao_offset = 0.2\n"
                               "rtd2 = 40\nrtd2_error = -1.5\n",
                               {}, config, error))
        << error;
    sim::Coprocessor coproc(sim::CoprocConfigFrom(config.io));
    sim::IoRegisterMap& r = coproc.Registers();
    EXPECT_FLOAT_EQ(r.Ai(0).Signal(), 1.5f);
    EXPECT_FLOAT_EQ(r.Ai(1).Signal(), r.Ai(1).signalVolts);  // no true value: its own signal
    r.Ai(1).trueValue = 50.0f;
    EXPECT_FLOAT_EQ(r.Ai(1).Signal(), 1.05f * 3.0f - 0.1f);
    EXPECT_FLOAT_EQ(r.TrueOutputMa(), 0.98f * 4.0f + 0.2f);
    EXPECT_FLOAT_EQ(r.Rtd(1).celsius, 40.0f);
    EXPECT_FLOAT_EQ(r.Rtd(1).sensorError, -1.5f);

    EXPECT_FALSE(sim::ParseDeviceConfig("ai1 = 1\nai3 = warm\n", {}, config, error));
    EXPECT_EQ(error, "line 2: ai3: expected a decimal number");
    EXPECT_FALSE(sim::ParseDeviceConfig("ai5 = 1\n", {}, config, error));
    EXPECT_EQ(error, "line 1: ai5: unknown key");
}

TEST(InstrumentConfig, CalibratorFileChangesTrueValuesWhileRunning) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrune-calibrator-" + std::to_string(::getpid()) + ".conf");
    auto write = [&](const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    write("ai2 = 25\n");
    sim::DeviceConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseDeviceConfig(
        "family = 3\nai2 = 80\nrtd1 = 30\ncalibrator = " + file.string() + "\n", {}, config, error))
        << error;
    sim::Coprocessor coproc(sim::CoprocConfigFrom(config.io));
    sim::IoRegisterMap& r = coproc.Registers();
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 80.0f);  // the file is read at a reading, not before
    std::vector<uint8_t> wire;
    auto read = [&](uint16_t reg) { ASSERT_EQ(r.Read(reg, 1, wire), sim::ModbusException::None); };

    read(85);  // AI 2 scaled
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 25.0f);
    write("# the calibrator turned up, the thermometer read\nai2 = 75.5\nrtd1 = 21\n");
    read(101);  // no input is read: nothing changes
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 25.0f);
    read(80);  // RTD 1 temperature
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 75.5f);
    EXPECT_FLOAT_EQ(r.Rtd(0).celsius, 21.0f);
    // A file that is not understood (or half written) keeps the last values.
    write("ai2 = 7");
    read(86);
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 7.0f);
    write("ai2 = warm\n");
    read(86);
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 7.0f);
    std::filesystem::remove(file);
    read(86);
    EXPECT_FLOAT_EQ(*r.Ai(1).trueValue, 7.0f);
}

}  // namespace
}  // namespace kestrune
