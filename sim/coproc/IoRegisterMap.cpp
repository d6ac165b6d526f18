/*
 * Implements the coprocessor's Modbus items over the instrument model. Lookup fixes each
 * register's kind and width, and some registers exist only at certain revisions. Read and Write
 * first check the whole range, then ReadItem and WriteItem turn each item into or out of wire
 * bytes. Float items go through ReadFloat and WriteFloat, which work out RTD and analog input
 * values from the true values, stage errors, calibration table and noise, and keep the analog
 * output's conversion cells in step. Each Read starts fresh per-input samples and may reload true
 * values from the calibrator file; writes to stored registers count EEPROM writes.
 */
#include "sim/coproc/IoRegisterMap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrune::sim {

namespace {

// Most significant byte first: value 0x1234 at width 2 gives 0x12, 0x34.
void PutBigEndian(uint8_t* wire, uint32_t value, size_t width) {
    for (size_t b = 0; b < width; ++b)
        wire[b] = static_cast<uint8_t>(value >> (8 * (width - 1 - b)));
}

// Inverse of PutBigEndian; a width above 4 would shift the first bytes out of the 32-bit result.
uint32_t GetBigEndian(const uint8_t* wire, size_t width) {
    uint32_t value = 0;
    for (size_t b = 0; b < width; ++b)
        value = value << 8 | wire[b];
    return value;
}

// The float's IEEE bits go big-endian, the reverse of their little-endian memory order.
void PutFloat(uint8_t* wire, float value) {
    PutBigEndian(wire, std::bit_cast<uint32_t>(value), 4);
}

float GetFloat(const uint8_t* wire) {
    return std::bit_cast<float>(GetBigEndian(wire, 4));
}

// Both ends are inclusive.
bool InRange(uint16_t reg, uint16_t first, uint16_t last) {
    return reg >= first && reg <= last;
}

// Analog input registers: 83 + 2i scaled, 84 + 2i calibrated, 91 + i zero, 103 + 2i bias,
// 104 + 2i calibration record.
int AiOfPair(uint16_t reg, uint16_t base) {
    // Integer division maps both registers of a pair to one input: with base 83, registers 87 and
    // 88 both give input 2; with base 103, register 109 gives input 3.
    return (reg - base) / 2;
}

}  // namespace

// Each input starts at a different signal, and RTD 1 at 85 °C, so a reader can tell the channels
// apart.
IoRegisterMap::IoRegisterMap() {
    const float signals[4] = {1.8f, 3.0f, 4.2f, 2.4f};
    for (size_t i = 0; i < ai_.size(); ++i)
        ai_[i].signalVolts = signals[i];
    rtd_[1].celsius = 85.0f;
}

// A register matches at most one branch. Register 144 exists only when the revision number is
// above 4: with "7730617-004" it falls through to nothing, so reading it answers IllegalAddress.
// Gaps such as 97, 99 and 100 are unknown too.
std::optional<IoRegisterMap::Item> IoRegisterMap::Lookup(uint16_t reg) const {
    if (reg == 1)
        return Item{Kind::Identity, 12};
    if (InRange(reg, 70, 77) || InRange(reg, 136, 139))
        return Item{Kind::Long, 4};
    if (reg == 78 || (reg == 144 && RevisionNumber() > 4))
        return Item{Kind::Word, 2};
    if (InRange(reg, 79, 90) || reg == 95 || reg == 96 || reg == 98 || InRange(reg, 101, 103) ||
        reg == 105 || reg == 107 || reg == 109 || InRange(reg, 111, 119))
        return Item{Kind::Float, 4};
    if (InRange(reg, 91, 94))
        return Item{Kind::ZeroRecord, 8};
    if (reg == 104 || reg == 106 || reg == 108 || reg == 110)
        return Item{Kind::CalRecord, 45};
    if (InRange(reg, 140, 143))
        return Item{Kind::Byte, 1};
    return std::nullopt;
}

std::optional<size_t> IoRegisterMap::Width(uint16_t reg) const {
    auto item = Lookup(reg);
    if (!item)
        return std::nullopt;
    return item->width;
}

// Registers 95, 96, 98 and 117 to 119 are writable but not stored, so writing them counts no
// EEPROM write; 70 to 77, 79 to 90 and 136 to 139 stay read-only.
bool IoRegisterMap::Writable(uint16_t reg) const {
    return reg == 78 || reg == 144 || InRange(reg, 91, 96) || reg == 98 || InRange(reg, 101, 119) ||
           InRange(reg, 140, 143);
}

// Only these registers count a write in WriteItem; the settings record counts its own through
// CountEepromWrite.
bool IoRegisterMap::Stored(uint16_t reg) const {
    return reg == 78 || reg == 144 || InRange(reg, 91, 94) || InRange(reg, 101, 116);
}

void IoRegisterMap::SetRevisionText(const std::string& text) {
    revisionText_ = text;
}

// Reads the digits at 8 to 10, skips spaces and stops at any other character: "7730617-006" gives
// 0, 0, 6, so 6. A text of 8 characters or fewer gives 0.
int IoRegisterMap::RevisionNumber() const {
    int number = 0;
    for (size_t i = 8; i < 11 && i < revisionText_.size(); ++i) {
        char c = revisionText_[i];
        if (c >= '0' && c <= '9')
            number = number * 10 + (c - '0');
        else if (c != ' ')
            break;
    }
    return number;
}

// "7730617-006" becomes "7730617-", a space and "006", 12 characters. A shorter head is padded
// with spaces and a missing tail with NUL bytes.
std::string IoRegisterMap::IdentityText() const {
    std::string text = revisionText_.substr(0, 8);
    text.resize(8, ' ');
    text += ' ';
    text += revisionText_.size() > 8 ? revisionText_.substr(8, 3) : std::string();
    text.resize(12, '\0');
    return text;
}

// True values replace the current ones only when given; gain and offset errors are always taken,
// so an unset error resets to whatever the configuration holds.
void IoRegisterMap::SetInstrument(const IoInstrumentConfig& instrument) {
    for (size_t i = 0; i < ai_.size(); ++i) {
        if (instrument.aiTrue[i])
            ai_[i].trueValue = instrument.aiTrue[i];
        ai_[i].gain = instrument.aiGain[i];
        ai_[i].offsetVolts = instrument.aiOffset[i];
    }
    ao_.gain = instrument.aoGain;
    ao_.offsetMa = instrument.aoOffset;
    for (size_t i = 0; i < rtd_.size(); ++i) {
        if (instrument.rtdTrue[i])
            rtd_[i].celsius = *instrument.rtdTrue[i];
        rtd_[i].sensorError = instrument.rtdError[i];
    }
    calibratorFile_ = instrument.calibrator;
}

// Runs on every read that touches registers 79 to 90, so editing the file changes the inputs while
// the simulator runs. The error_code overloads keep a missing file from throwing. Only true values
// are taken; the stage errors stay as SetInstrument left them.
void IoRegisterMap::FollowCalibrator() {
    constexpr std::uintmax_t kMaxCalibratorBytes = 4096;
    if (calibratorFile_.empty())
        return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(calibratorFile_, ec) || ec ||
        std::filesystem::file_size(calibratorFile_, ec) > kMaxCalibratorBytes || ec)
        return;
    std::ifstream in(calibratorFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    DeviceConfig read;
    std::string error;
    if (!in || !ParseDeviceConfig(text.str(), {}, read, error))
        return;
    const IoInstrumentConfig& given = read.io.instrument;
    for (size_t i = 0; i < ai_.size(); ++i)
        if (given.aiTrue[i])
            ai_[i].trueValue = given.aiTrue[i];
    for (size_t i = 0; i < rtd_.size(); ++i)
        if (given.rtdTrue[i])
            rtd_[i].celsius = *given.rtdTrue[i];
}

void IoRegisterMap::SetNoise(float aiVolts, float rtdDegrees) {
    aiNoise_ = aiVolts;
    rtdNoise_ = rtdDegrees;
}

// An amplitude of 0 returns before advancing the state, so a silent channel does not shift the
// sequence the other one sees. The state is shared by analog and RTD noise, so the values depend
// on the order of reads.
float IoRegisterMap::NoiseSample(float amplitude) {
    if (amplitude == 0.0f)
        return 0.0f;
    // xorshift32: repeatable noise, the same for every run.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    // The remainder 0 to 20000 maps to -1 to 1 in steps of 0.0001.
    float unit = static_cast<float>(noiseState_ % 20001u) / 10000.0f - 1.0f;  // -1 .. 1
    return amplitude * unit;
}

// The first call in a request draws the noisy sample; later calls in the same request reuse it
// until Read clears aiSample_.
float IoRegisterMap::AiVolts(int i) {
    auto& sample = aiSample_[static_cast<size_t>(i)];
    if (!sample)
        sample = ai_[static_cast<size_t>(i)].Signal() + NoiseSample(aiNoise_);
    return *sample;
}

float IoRegisterMap::RtdCelsius(int i) {
    auto& sample = rtdSample_[static_cast<size_t>(i)];
    if (!sample)
        sample = rtd_[static_cast<size_t>(i)].celsius + rtd_[static_cast<size_t>(i)].sensorError +
                 NoiseSample(rtdNoise_);
    return *sample;
}

// The points code picks the table points, any code of 2 or more meaning all five. Sorting by
// reading lets a falling table work too. With the factory table and code 0 the points are 1 V to 0
// and 5 V to 100, so 3 V gives 0 + 25 × 2 = 50.
float IoRegisterMap::Uncalibrated(int i, float volts) const {
    const AiCalibration& cal = ai_[static_cast<size_t>(i)].calibration;
    std::vector<int> points;
    if (cal.pointsCode == 0)
        points = {0, 4};
    else if (cal.pointsCode == 1)
        points = {0, 2, 4};
    else
        points = {0, 1, 2, 3, 4};
    std::sort(points.begin(), points.end(), [&](int a, int b) {
        return cal.readings[static_cast<size_t>(a)] < cal.readings[static_cast<size_t>(b)];
    });
    // Straight lines between neighbouring points; the end segments carry on beyond the table.
    size_t seg = 0;
    // The search stops at the last segment, so a value above the top reading is extrapolated along
    // it rather than clamped.
    while (seg + 2 < points.size() && volts > cal.readings[static_cast<size_t>(points[seg + 1])])
        ++seg;
    const size_t lo = static_cast<size_t>(points[seg]);
    const size_t hi = static_cast<size_t>(points[seg + 1]);
    const float dr = cal.readings[hi] - cal.readings[lo];
    // Two points with equal readings would divide by zero; the lower point's user value is
    // returned instead.
    if (dr == 0.0f)
        return cal.userValues[lo];
    const float slope = (cal.userValues[hi] - cal.userValues[lo]) / dr;
    return cal.userValues[lo] + slope * (volts - cal.readings[lo]);
}

float IoRegisterMap::Calibrated(int i, float volts) const {
    return Uncalibrated(i, volts) + ai_[static_cast<size_t>(i)].calibration.bias;
}

// All three cells come from one fraction, which keeps them consistent. Fraction 0.5 on 0 to 100
// and 4 to 20 mA with bias 0 gives eng 50 and 12 mA; a bias of 2 would give eng 48.
void IoRegisterMap::ConvertFromFraction(float fraction) {
    ao_.fraction = fraction;
    ao_.eng = ao_.engMin + fraction * (ao_.engMax - ao_.engMin) - ao_.bias;
    ao_.ma = ao_.minMa + fraction * (ao_.maxMa - ao_.minMa);
}

// In Value drive, register 98 is 25 on 0 to 100 with bias 0, giving fraction 0.25 and 4 + 0.25 ×
// 16 = 8 mA. The fraction is clamped, but the initial fraction is not.
float IoRegisterMap::OutputMa() const {
    const float maSpan = ao_.maxMa - ao_.minMa;
    const float span = ao_.engMax - ao_.engMin;
    switch (drive_) {
        case OutputDrive::Minimum:
            return ao_.minMa;
        case OutputDrive::Maximum:
            return ao_.maxMa;
        case OutputDrive::Value: {
            float fraction = span != 0.0f ? (driveRegs_[2] + ao_.bias - ao_.engMin) / span : 0.0f;
            return ao_.minMa + std::clamp(fraction, 0.0f, 1.0f) * maSpan;
        }
        case OutputDrive::Initial:
            break;
    }
    return ao_.minMa + ao_.initialFraction * maSpan;
}

// Works back from the wanted 4 to 20 mA through the stored measured currents to the command the
// device issues, then applies the real stage. With minMa 4.2 and maxMa 19.8 at fraction 0, the
// wanted 4 mA gives the command 4 − 0.2 × 16 / 15.6 ≈ 3.79 mA.
float IoRegisterMap::TrueOutputMa() const {
    constexpr float kLow = 4.0f;
    constexpr float kHigh = 20.0f;
    float command = kLow;
    if (drive_ == OutputDrive::Maximum) {
        command = kHigh;
    } else if (drive_ != OutputDrive::Minimum) {
        const float span = ao_.engMax - ao_.engMin;
        float fraction = ao_.initialFraction;
        if (drive_ == OutputDrive::Value)
            fraction = span != 0.0f ? (driveRegs_[2] + ao_.bias - ao_.engMin) / span : 0.0f;
        const float wanted = kLow + std::clamp(fraction, 0.0f, 1.0f) * (kHigh - kLow);
        const float measuredSpan = ao_.maxMa - ao_.minMa;
        // A zero measured span would divide by zero, so the wanted current is commanded unchanged.
        command = measuredSpan != 0.0f ? kLow + (wanted - ao_.minMa) * (kHigh - kLow) / measuredSpan
                                       : wanted;
    }
    return ao_.gain * command + ao_.offsetMa;
}

// For RTDs, registers 79 and 81 give resistance and 80 and 82 temperature, for inputs 0 and 1.
// Resistance always uses Celsius; the bias is added after the unit change, so it is in the
// reported units. Analog pairs take the scaled and the calibrated value from the same sample.
float IoRegisterMap::ReadFloat(uint16_t reg) {
    if (InRange(reg, 79, 82)) {
        const int i = (reg - 79) / 2;
        const RtdInput& rtd = rtd_[static_cast<size_t>(i)];
        const float celsius = RtdCelsius(i);
        if (reg % 2 == 1)
            return 100.0f * (1.0f + 0.00385f * celsius);  // the PT100's resistance, ohms
        return (English() ? celsius * 1.8f + 32.0f : celsius) + rtd.bias;
    }
    if (InRange(reg, 83, 90)) {
        const int i = AiOfPair(reg, 83);
        const float volts = AiVolts(i);
        return reg % 2 == 1 ? volts : Calibrated(i, volts);
    }
    switch (reg) {
        case 95:
            return driveRegs_[0];
        case 96:
            return driveRegs_[1];
        case 98:
            return driveRegs_[2];
        case 101:
        case 102:
            return rtd_[static_cast<size_t>(reg - 101)].bias;
        case 103:
        case 105:
        case 107:
        case 109:
            return ai_[static_cast<size_t>(AiOfPair(reg, 103))].calibration.bias;
        case 111:
            return ao_.minMa;
        case 112:
            return ao_.maxMa;
        case 113:
            return ao_.engMin;
        case 114:
            return ao_.engMax;
        case 115:
            return ao_.bias;
        case 116:
            return ao_.initialFraction;
        case 117:
            return ao_.fraction;
        case 118:
            return ao_.eng;
        case 119:
            return ao_.ma;
        default:
            return 0.0f;
    }
}

// The spans are taken before the switch, so writes to 118 and 119 use the calibration in force.
// Writes to 111 to 115 break out of the switch and recompute the cells; every other case returns.
void IoRegisterMap::WriteFloat(uint16_t reg, float value) {
    const float span = ao_.engMax - ao_.engMin;
    const float maSpan = ao_.maxMa - ao_.minMa;
    switch (reg) {
        case 95:
            driveRegs_[0] = value;
            drive_ = OutputDrive::Minimum;
            return;
        case 96:
            driveRegs_[1] = value;
            drive_ = OutputDrive::Maximum;
            return;
        case 98:
            driveRegs_[2] = value;
            drive_ = OutputDrive::Value;
            return;
        case 101:
        case 102:
            rtd_[static_cast<size_t>(reg - 101)].bias = value;
            return;
        case 103:
        case 105:
        case 107:
        case 109:
            ai_[static_cast<size_t>(AiOfPair(reg, 103))].calibration.bias = value;
            return;
        case 111:
            ao_.minMa = value;
            break;
        case 112:
            ao_.maxMa = value;
            break;
        case 113:
            ao_.engMin = value;
            break;
        case 114:
            ao_.engMax = value;
            break;
        case 115:
            ao_.bias = value;
            break;
        case 116:
            ao_.initialFraction = value;
            return;
        case 117:
            ConvertFromFraction(value);
            return;
        case 118:
            // Value 50 on 0 to 100 with bias 0 gives fraction 0.5; a zero span gives fraction 0.
            ConvertFromFraction(span != 0.0f ? (value + ao_.bias - ao_.engMin) / span : 0.0f);
            return;
        case 119:
            ConvertFromFraction(maSpan != 0.0f ? (value - ao_.minMa) / maSpan : 0.0f);
            return;
        default:
            return;
    }
    // A changed calibration keeps the conversion cells consistent with it.
    ConvertFromFraction(ao_.fraction);
}

// Expects a register that Lookup knows, since the result is dereferenced; Read checks this first.
// The identity text goes last character first. Of the Long items only 77 carries data (the write
// count); the others read 0.
void IoRegisterMap::ReadItem(uint16_t reg, uint8_t* wire) {
    const Item item = *Lookup(reg);
    switch (item.kind) {
        case Kind::Identity: {
            const std::string text = IdentityText();
            for (size_t b = 0; b < 12; ++b)
                wire[b] = static_cast<uint8_t>(text[11 - b]);
            return;
        }
        case Kind::Word:
            PutBigEndian(wire, reg == 78 ? responseDelay_ : optionWord_, 2);
            return;
        case Kind::Long:
            PutBigEndian(wire, reg == 77 ? eepromWrites_ : 0u, 4);
            return;
        case Kind::Byte:
            wire[0] = bytes140_[static_cast<size_t>(reg - 140)];
            return;
        case Kind::Float:
            PutFloat(wire, ReadFloat(reg));
            return;
        case Kind::ZeroRecord: {
            // The last zero command: entered value first, then the reading.
            const auto& zero = lastZero_[static_cast<size_t>(reg - 91)];
            PutFloat(wire, zero[0]);
            PutFloat(wire + 4, zero[1]);
            return;
        }
        case Kind::CalRecord: {
            // The five readings lie at 16 down to 0 and the user values at 36 down to 20, bias at
            // 40 and code at 44: the record reversed as a whole.
            const AiCalibration& cal = ai_[static_cast<size_t>(AiOfPair(reg, 104))].calibration;
            for (int k = 0; k < 5; ++k) {
                PutFloat(wire + 16 - 4 * k, cal.readings[static_cast<size_t>(k)]);
                PutFloat(wire + 36 - 4 * k, cal.userValues[static_cast<size_t>(k)]);
            }
            PutFloat(wire + 40, cal.bias);
            wire[44] = cal.pointsCode;
            return;
        }
    }
}

// Like ReadItem, this needs a known register that Write has already checked as writable.
void IoRegisterMap::WriteItem(uint16_t reg, const uint8_t* wire) {
    const Item item = *Lookup(reg);
    switch (item.kind) {
        case Kind::Word:
            if (reg == 78)
                responseDelay_ = static_cast<uint16_t>(GetBigEndian(wire, 2));
            else
                optionWord_ = static_cast<uint16_t>(GetBigEndian(wire, 2));
            break;
        case Kind::Byte:
            bytes140_[static_cast<size_t>(reg - 140)] = wire[0];
            break;
        case Kind::Float:
            WriteFloat(reg, GetFloat(wire));
            break;
        case Kind::ZeroRecord: {
            // The input shall read `entered` at the scaled reading taken when zeroing.
            const int i = reg - 91;
            const float entered = GetFloat(wire);
            const float reading = GetFloat(wire + 4);
            // The bias makes the calibrated value at that reading equal the entered one: with the
            // factory table, a reading of 3 V gives 50, so entering 48 sets the bias to −2.
            ai_[static_cast<size_t>(i)].calibration.bias = entered - Uncalibrated(i, reading);
            lastZero_[static_cast<size_t>(i)] = {entered, reading};
            break;
        }
        case Kind::CalRecord: {
            AiCalibration& cal = ai_[static_cast<size_t>(AiOfPair(reg, 104))].calibration;
            for (int k = 0; k < 5; ++k) {
                cal.readings[static_cast<size_t>(k)] = GetFloat(wire + 16 - 4 * k);
                cal.userValues[static_cast<size_t>(k)] = GetFloat(wire + 36 - 4 * k);
            }
            cal.bias = GetFloat(wire + 40);
            cal.pointsCode = wire[44];
            break;
        }
        case Kind::Identity:
        case Kind::Long:
            return;  // read-only; refused before we get here
    }
    if (Stored(reg))
        CountEepromWrite();
}

// The whole range is checked before anything is read. The 32-bit counter keeps reg + count from
// wrapping past 0xFFFF. Register 83 with count 2 gives 8 bytes; the 250-byte limit rejects, for
// example, six calibration records (270 bytes).
ModbusException IoRegisterMap::Read(uint16_t reg, uint16_t count, std::vector<uint8_t>& wire) {
    if (count == 0)
        return ModbusException::IllegalValue;
    size_t total = 0;
    for (uint32_t r = reg; r < uint32_t{reg} + count; ++r) {
        auto width = r <= 0xFFFF ? Width(static_cast<uint16_t>(r)) : std::nullopt;
        if (!width)
            return ModbusException::IllegalAddress;
        total += *width;
    }
    if (total > 250)  // more than one reply frame can carry
        return ModbusException::IllegalValue;
    wire.assign(total, 0);
    // Clearing the samples gives each request fresh noise, shared by all items read in it.
    aiSample_ = {};
    rtdSample_ = {};
    if (uint32_t{reg} + count > 79 && reg <= 90)  // an RTD or analog input is read
        FollowCalibrator();
    size_t at = 0;
    for (uint32_t r = reg; r < uint32_t{reg} + count; ++r) {
        ReadItem(static_cast<uint16_t>(r), wire.data() + at);
        at += *Width(static_cast<uint16_t>(r));
    }
    return ModbusException::None;
}

// Every register must exist and be writable, and the widths must add up to size exactly, before
// any item is written, so a refused request changes nothing.
ModbusException IoRegisterMap::Write(uint16_t reg, uint16_t count, const uint8_t* wire,
                                     size_t size) {
    if (count == 0)
        return ModbusException::IllegalValue;
    size_t total = 0;
    for (uint32_t r = reg; r < uint32_t{reg} + count; ++r) {
        auto width = r <= 0xFFFF ? Width(static_cast<uint16_t>(r)) : std::nullopt;
        if (!width || !Writable(static_cast<uint16_t>(r)))
            return ModbusException::IllegalAddress;
        total += *width;
    }
    if (total != size)
        return ModbusException::IllegalValue;
    size_t at = 0;
    for (uint32_t r = reg; r < uint32_t{reg} + count; ++r) {
        WriteItem(static_cast<uint16_t>(r), wire + at);
        at += *Width(static_cast<uint16_t>(r));
    }
    return ModbusException::None;
}

}  // namespace kestrune::sim
