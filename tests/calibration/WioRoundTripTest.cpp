/*
 * Runs CWioDevice against the simulated coprocessor over each of three line forms, checking that
 * what the client writes lands in the coprocessor's registers and that what it reads back matches.
 * Each test calls Start, sometimes with a coprocessor configuration. Start builds the coprocessor,
 * the virtual device that holds it and a CWioDevice on that device's clock, then opens the link
 * with settings that mirror the coprocessor's. Tests then inspect both sides: the client's cached
 * values, and the coprocessor's registers, answer count and settings record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "calibration/WioDevice.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"

namespace kestrune {
namespace {

using sim::CoprocConfig;
using sim::Coprocessor;
using sim::CoprocFirmware;

// One line configuration used as the test parameter. The same numeric codes feed both the
// coprocessor's config and the client's SCommSettings, so the two ends always agree.
struct LinkForm {
    const char* name;
    int mode;      // 0 ASCII, 1 RTU
    int dataBits;  // link codes
    int parity;
    int baudIndex;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const LinkForm& form, std::ostream* os) {
    *os << form.name;
}

// CWioDevice against the simulated coprocessor on an in-process line, at the coprocessor's own
// line settings.
class WioRoundTrip : public ::testing::TestWithParam<LinkForm> {
protected:
    // Must run before any use of wio_. The coprocessor is built first because the virtual device
    // holds it, and the CWioDevice runs on the virtual device's clock. Noise is zeroed so readings
    // are exact unless a test turns it back on, and address 7 is set on both ends.
    void Start(CoprocConfig config = {}) {
        const LinkForm& form = GetParam();
        config.mode = static_cast<uint8_t>(form.mode);
        config.dataBits = static_cast<uint8_t>(form.dataBits);
        config.parity = static_cast<uint8_t>(form.parity);
        config.baudCode = static_cast<uint8_t>(form.baudIndex);
        config.address = 7;
        coproc_.emplace(config);
        coproc_->Registers().SetNoise(0.0f, 0.0f);
        sim::RegisterSimScheme();
        device_.emplace(*coproc_);
        wio_.emplace(device_->Clock());
        SCommSettings s;
        s.portName = device_->PortName() + ":";
        s.baudIndex = form.baudIndex;
        s.dataBits = form.dataBits;
        s.parity = form.parity;
        s.slaveAddress = 7;
        s.mode = form.mode;
        s.responseTimeout = 500;
        wio_->Link().SetSettings(s);
        ASSERT_TRUE(wio_->Link().Open());
    }
    // Start may not have run, or may have stopped before wio_ was emplaced, so the link is closed
    // only when it exists.
    void TearDown() override {
        if (wio_)
            wio_->Link().Close();
    }

    std::optional<Coprocessor> coproc_;
    std::optional<sim::VirtualDevice> device_;
    std::optional<CWioDevice> wio_;
};

TEST_P(WioRoundTrip, IdentityAndUnits) {
    Start();
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->RevisionText(), "7730617- 006");
    EXPECT_EQ(wio_->RevisionNumber(), 6);
    EXPECT_EQ(wio_->Units(), CWioDevice::kMetric);

    // Choosing English sets the coprocessor's flag. ReadIdentity then confirms that the client
    // reports what the device now holds.
    ASSERT_TRUE(wio_->SetUnits(true));
    EXPECT_TRUE(coproc_->Registers().English());
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->Units(), CWioDevice::kEnglish);
    // The settings record the microcontroller reads carries the same flag.
    EXPECT_EQ(coproc_->ReadSettingsRecord()->at(6) & 1, 1);
}

// Revision 4 firmware has no option word. optionB is 1, yet the units stay metric because register
// 144 is never read, and SetUnits makes exactly one exchange, the identity re-read, with no write.
TEST_P(WioRoundTrip, OldRevisionsHaveNoOptionWord) {
    CoprocConfig config;
    config.firmware = CoprocFirmware::Older;
    config.revisionText = "7730617-004";
    config.optionB = 1;
    Start(config);
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->RevisionNumber(), 4);
    EXPECT_EQ(wio_->Units(), CWioDevice::kMetric);
    const unsigned answered = coproc_->Answered();
    EXPECT_TRUE(wio_->SetUnits(false));
    EXPECT_EQ(coproc_->Answered(), answered + 1);  // only the identity was read again
}

// Revision 5 reads the 16-bit option word: 0x12 high and 0x41 low give 0x1241. Bit 0 is the units
// flag, so this reads English, and choosing metric clears only that bit, leaving 0x1240.
TEST_P(WioRoundTrip, RevisionFiveKeepsTheOtherOptionBits) {
    CoprocConfig config;
    config.firmware = CoprocFirmware::Older;
    config.revisionText = "7730617-005";
    config.optionA = 0x12;
    config.optionB = 0x41;
    Start(config);
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->UnitsRegister(), 0x1241);
    EXPECT_EQ(wio_->Units(), CWioDevice::kEnglish);
    ASSERT_TRUE(wio_->SetUnits(false));
    EXPECT_EQ(coproc_->Registers().OptionWord(), 0x1240);
}

TEST_P(WioRoundTrip, AnalogInputFollowsItsCalibration) {
    Start();
    coproc_->Registers().Ai(2).signalVolts = 2.2f;

    // Points at indexes 0, 2 and 4 pair readings 1, 2 and 4 with user values 0, 40 and 200. The
    // 2.2 V signal lies between readings 2 and 4, so value = 40 + (0.2 / 2) * 160 = 56, written
    // below as 40 + 0.2 * 80.
    SCalibrationRecord record;
    record.pointsCode = 1;  // three points: 0, 2 and 4
    record.userValues = {0.0f, 0.0f, 40.0f, 0.0f, 200.0f};
    record.readings = {1.0f, 0.0f, 2.0f, 0.0f, 4.0f};
    ASSERT_TRUE(wio_->WriteAiCalibration(2, record));
    ASSERT_TRUE(wio_->ReadAiInfo(2));
    EXPECT_EQ(wio_->Ai(2).record, record);
    EXPECT_FLOAT_EQ(wio_->Ai(2).scaled, 2.2f);
    EXPECT_FLOAT_EQ(wio_->Ai(2).value, 40.0f + 0.2f * 80.0f);

    // The bias of 1.5 is added to the calibrated 56, giving 57.5.
    ASSERT_TRUE(wio_->WriteAiBias(2, 1.5f));
    ASSERT_TRUE(wio_->ReadAiValue(2));
    EXPECT_FLOAT_EQ(wio_->Ai(2).value, 57.5f);

    // Zeroing makes the reading taken now show the entered value.
    ASSERT_TRUE(wio_->WriteAiZero(2, 50.0f, 2.2f));
    ASSERT_TRUE(wio_->ReadAiPair(2));
    EXPECT_FLOAT_EQ(wio_->Ai(2).scaled, 2.2f);
    EXPECT_NEAR(wio_->Ai(2).value, 50.0f, 1e-4);
    ASSERT_TRUE(wio_->ReadAiInfo(2));
    // Zeroing at 50 with the live 2.2 reading sets the bias to 50 minus the calibrated 56, that is
    // -6; it replaces the earlier 1.5 instead of adding to it.
    EXPECT_NEAR(wio_->Ai(2).record.bias, 50.0f - 56.0f, 1e-4);
}

TEST_P(WioRoundTrip, NoisyInputsStayConsistentWithinOneRead) {
    Start();
    // Adds up to 0.05 of noise. value must match scaled from the same read, which tests that both
    // come from one sample; with this input's default calibration, value = (scaled - 1) * 25, so
    // 1.8 gives 20.
    coproc_->Registers().SetNoise(0.05f, 0.0f);
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(wio_->ReadAiPair(0));
        const float scaled = wio_->Ai(0).scaled;
        EXPECT_NEAR(scaled, 1.8f, 0.05f + 1e-6);
        EXPECT_NEAR(wio_->Ai(0).value, (scaled - 1.0f) * 25.0f, 1e-4);
    }
}

TEST_P(WioRoundTrip, RtdValuesAndBias) {
    Start();
    // A bias of -0.5 on a raw 85 degrees gives 84.5. values[0] is the resistance, 100 * (1 +
    // 0.00385 * 85) ≈ 132.7, which the bias does not affect.
    ASSERT_TRUE(wio_->WriteRtdBias(1, -0.5f));
    ASSERT_TRUE(wio_->ReadRtd(1));
    EXPECT_FLOAT_EQ(wio_->Rtd(1).Bias(), -0.5f);
    EXPECT_FLOAT_EQ(wio_->Rtd(1).Temperature(), 84.5f);
    EXPECT_NEAR(wio_->Rtd(1).values[0], 100.0f * (1 + 0.00385f * 85.0f), 1e-3);

    // In English units the same 85 °C reads as 185 °F, and the stored -0.5 bias is applied without
    // conversion.
    ASSERT_TRUE(wio_->SetUnits(true));
    ASSERT_TRUE(wio_->ReadRtdValue(1));
    EXPECT_FLOAT_EQ(wio_->Rtd(1).Temperature(), 185.0f - 0.5f);
}

TEST_P(WioRoundTrip, AnalogOutputBlockAndConversionCells) {
    Start();
    // The span is 3.9 to 20.1 mA (16.2) and -50 to 150 engineering (200), with bias 2. A fraction
    // f gives eng = -50 + 200f - 2 and mA = 3.9 + 16.2f.
    ASSERT_TRUE(wio_->WriteAoCalibration(3.9f, 20.1f, -50.0f, 150.0f, 2.0f, 0.25f));
    ASSERT_TRUE(wio_->ReadAoBlock());
    const auto& block = wio_->Ao().block;
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoMinMa], 3.9f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoMaxMa], 20.1f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoEngMin], -50.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoEngMax], 150.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoBias], 2.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoInitial], 0.25f);

    // Whichever cell is written, the other two follow, and writing either of them back gives
    // the same three values.
    struct Cell {
        const char* what;
        bool (CWioDevice::*convert)(float);
        float value;
    };
    // 0.5 gives 48 and 12.0 mA; 98 gives f = (98 + 2 + 50) / 200 = 0.75; 7.95 mA gives f = 4.05 /
    // 16.2 = 0.25.
    for (const Cell& c : {Cell{"fraction", &CWioDevice::ConvertAoPercent, 0.5f},
                          Cell{"engineering", &CWioDevice::ConvertAoEngr, 98.0f},
                          Cell{"mA", &CWioDevice::ConvertAoMa, 7.95f}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE((*wio_.*c.convert)(c.value));
        ASSERT_TRUE(wio_->ReadAoConversions());
        const float fraction = block[CWioDevice::kAoFraction];
        const float eng = block[CWioDevice::kAoEngValue];
        const float ma = block[CWioDevice::kAoMa];
        EXPECT_NEAR(eng, -50.0f + fraction * 200.0f - 2.0f, 1e-3);
        EXPECT_NEAR(ma, 3.9f + fraction * 16.2f, 1e-4);
        // Feeding each derived cell back must reproduce the fraction, so the three conversions
        // invert one another.
        for (auto [convert, value] : {std::pair{&CWioDevice::ConvertAoEngr, eng},
                                      std::pair{&CWioDevice::ConvertAoMa, ma}}) {
            ASSERT_TRUE((*wio_.*convert)(value));
            ASSERT_TRUE(wio_->ReadAoConversions());
            EXPECT_NEAR(block[CWioDevice::kAoFraction], fraction, 1e-5);
        }
    }
    EXPECT_NEAR(block[CWioDevice::kAoFraction], 0.25f, 1e-5);  // the 7.95 mA case

    // Minimum and maximum drive the output to the mA limits. 48 is the engineering value for
    // fraction 0.5, so the output becomes 12.0 mA.
    ASSERT_TRUE(wio_->SetAoMinimum());
    EXPECT_FLOAT_EQ(coproc_->Registers().OutputMa(), 3.9f);
    ASSERT_TRUE(wio_->SetAoMaximum());
    EXPECT_FLOAT_EQ(coproc_->Registers().OutputMa(), 20.1f);
    ASSERT_TRUE(wio_->WriteAoValue(48.0f));
    EXPECT_NEAR(coproc_->Registers().OutputMa(), 3.9f + 0.5f * 16.2f, 1e-4);

    // Each single-cell write changes one calibration entry; the block is re-read to confirm that
    // all four landed.
    ASSERT_TRUE(wio_->WriteAoEngMin(0.0f));
    ASSERT_TRUE(wio_->WriteAoEngMax(100.0f));
    ASSERT_TRUE(wio_->WriteAoBias(0.0f));
    ASSERT_TRUE(wio_->WriteAoInitial(0.1f));
    ASSERT_TRUE(wio_->ReadAoBlock());
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoEngMin], 0.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoEngMax], 100.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoBias], 0.0f);
    EXPECT_FLOAT_EQ(block[CWioDevice::kAoInitial], 0.1f);
}

TEST_P(WioRoundTrip, TestValuesCountEepromWrites) {
    Start();
    std::optional<uint16_t> delay;
    std::optional<int32_t> writes;
    ASSERT_TRUE(wio_->ReadTestValues(delay, writes));
    // The delay starts at 5. Only the RTD bias and the direct write of 40 to register 78 are
    // stored, so the write count grows by 2; the AO conversion stays a working value and does not
    // count.
    EXPECT_EQ(delay, 5);
    ASSERT_TRUE(writes);
    const int32_t before = *writes;

    ASSERT_TRUE(wio_->WriteRtdBias(0, 0.25f));  // stored
    ASSERT_TRUE(wio_->ConvertAoPercent(0.3f));  // working value, not stored
    const uint16_t slower = 40;
    ASSERT_TRUE(wio_->Link().WriteItems(78, 1, &slower, 2));
    ASSERT_TRUE(wio_->ReadTestValues(delay, writes));
    EXPECT_EQ(delay, 40);
    EXPECT_EQ(writes, before + 2);
}

TEST_P(WioRoundTrip, UnknownRegisterAndSilentCoprocessorFail) {
    Start();
    float value = 0;
    // Register 200 is not served, so a raw read fails. After that, boot loader firmware stops
    // answering and an ordinary read fails too.
    EXPECT_FALSE(wio_->Link().ReadItems(200, 1, &value, 4));
    coproc_->SetFirmware(CoprocFirmware::BootLoader);
    EXPECT_FALSE(wio_->ReadAiScaled(0));
}

// The three forms are RTU at baud code 5, ASCII 7E1 at code 3 and RTU 8O1 at code 0. Each name
// labels its instantiated tests.
INSTANTIATE_TEST_SUITE_P(Forms, WioRoundTrip,
                         ::testing::Values(LinkForm{"Rtu38400", 1, 1, 0, 5},
                                           LinkForm{"Ascii7E1At9600", 0, 0, 1, 3},
                                           LinkForm{"Rtu8O1At1200", 1, 1, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
