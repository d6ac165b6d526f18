#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {

// Modbus exception codes the coprocessor answers with.
enum class ModbusException : uint8_t {
    None = 0,
    IllegalFunction = 0x01,
    IllegalAddress = 0x02,  // unknown register, read-only register written, range past the map
    IllegalValue = 0x03,    // count 0, or data that does not fill the items
};

// Calibration table of one analog input.
struct AiCalibration {
    uint8_t pointsCode = 0;  // 0 = 2 points (0, 4), 1 = 3 points (0, 2, 4), 2 = 5 points
    float bias = 0.0f;       // engineering units, added last
    std::array<float, 5> userValues{0.0f, 25.0f, 50.0f, 75.0f, 100.0f};
    std::array<float, 5> readings{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};  // scaled input, volts
};

// An analog input as an instrument. Given a true value (engineering units), the input stage
// turns it into the signal an ideal input would see, 1 V + 0.04 V per unit (0 to 100 over 1 to
// 5 V, the factory calibration table), times its gain error plus its offset error; without a
// true value the signal is signalVolts. Either way the stored calibration table (and bias)
// turns the signal into the calibrated value.
struct AnalogInput {
    float signalVolts = 3.0f;  // the raw signal before noise, when no true value is set
    std::optional<float> trueValue;
    float gain = 1.0f;         // the uncalibrated stage's gain error (1 = none)
    float offsetVolts = 0.0f;  // and its offset error
    AiCalibration calibration;

    // The signal the input measures, before noise.
    float Signal() const {
        return trueValue ? gain * (1.0f + 0.04f * *trueValue) + offsetVolts : signalVolts;
    }
};

struct RtdInput {
    float celsius = 21.5f;     // true temperature
    float sensorError = 0.0f;  // what the uncalibrated sensor reads above the true temperature
    float bias = 0.0f;         // added to the reported temperature, in the reported units
};

// The analog output's calibration block (registers 111 to 116) and its conversion cells.
struct AnalogOutput {
    float minMa = 4.0f;
    float maxMa = 20.0f;
    float engMin = 0.0f;
    float engMax = 100.0f;
    float bias = 0.0f;
    float initialFraction = 0.0f;
    float fraction = 0.0f;  // conversion cells 117 to 119, always consistent with each other
    float eng = 0.0f;
    float ma = 4.0f;
    // The output stage: a command of n mA drives gain × n + offsetMa. The minimum and maximum
    // levels command 4 and 20 mA; any other output commands the current that, by the stored
    // minMa and maxMa measured at those levels, gives 4 to 20 mA over the fraction of full scale.
    float gain = 1.0f;
    float offsetMa = 0.0f;
};

// What the output stage drives, after the last of registers 95, 96 and 98 was written.
enum class OutputDrive : uint8_t { Initial, Minimum, Maximum, Value };

// The I/O coprocessor's Modbus items: their widths, their wire form and what reading and
// writing them does. Each register is one item of a fixed width; a request for count items
// covers the registers reg .. reg + count - 1, each at its own width. Every item travels with
// its bytes in the reverse order of its in-memory little-endian form: scalars big-endian,
// records reversed as a whole.
class IoRegisterMap {
public:
    IoRegisterMap();

    // Width in bytes of a register's item; nothing when the register does not exist at the
    // current revision.
    std::optional<size_t> Width(uint16_t reg) const;

    // Wire bytes of count items from reg, or the exception to answer.
    ModbusException Read(uint16_t reg, uint16_t count, std::vector<uint8_t>& wire);
    // Stores count items from reg taken from wire bytes, or the exception to answer (nothing
    // is stored then).
    ModbusException Write(uint16_t reg, uint16_t count, const uint8_t* wire, size_t size);

    // --- configuration and inspection (simulator options, tests) ---
    // The 11-character revision text, its revision number at characters 8 to 10.
    void SetRevisionText(const std::string& text);
    const std::string& RevisionText() const { return revisionText_; }
    int RevisionNumber() const;
    // Register 1: the revision text with a space before the three revision digits (12 bytes,
    // digits at indices 9 to 11).
    std::string IdentityText() const;

    uint16_t OptionWord() const { return optionWord_; }
    void SetOptionWord(uint16_t word) { optionWord_ = word; }
    bool English() const { return (optionWord_ & 1) != 0; }

    uint32_t EepromWrites() const { return eepromWrites_; }
    void SetEepromWrites(uint32_t count) { eepromWrites_ = count; }
    // Counts one more write of the EEPROM (also used by the settings record).
    void CountEepromWrite() { ++eepromWrites_; }

    uint16_t ResponseDelayMs() const { return responseDelay_; }
    void SetResponseDelayMs(uint16_t ms) { responseDelay_ = ms; }

    // Takes the true values and stage errors the configuration gives, and its calibrator file.
    void SetInstrument(const IoInstrumentConfig& instrument);
    // Reads the calibrator file (when there is one) and takes the true values it gives. A file
    // that is missing, too large or not understood changes nothing.
    void FollowCalibrator();

    // Amplitude (peak) of the noise added to every analog and RTD reading; 0 gives exact values.
    void SetNoise(float aiVolts, float rtdDegrees);

    AnalogInput& Ai(int i) { return ai_[static_cast<size_t>(i)]; }
    RtdInput& Rtd(int i) { return rtd_[static_cast<size_t>(i)]; }
    AnalogOutput& Ao() { return ao_; }
    const AnalogOutput& Ao() const { return ao_; }
    OutputDrive Drive() const { return drive_; }
    // The current the output stage drives now by the device's own reckoning (its stored
    // measured currents), in mA.
    float OutputMa() const;
    // The current that really flows: what a meter on the output reads, in mA.
    float TrueOutputMa() const;

    // The calibrated value of analog input i for a scaled reading, from its stored table.
    float Calibrated(int i, float volts) const;

private:
    enum class Kind : uint8_t { Identity, Word, Long, Float, Byte, ZeroRecord, CalRecord };
    struct Item {
        Kind kind;
        size_t width;
    };
    std::optional<Item> Lookup(uint16_t reg) const;
    bool Writable(uint16_t reg) const;
    bool Stored(uint16_t reg) const;  // kept in EEPROM: each write counts

    void ReadItem(uint16_t reg, uint8_t* wire);
    void WriteItem(uint16_t reg, const uint8_t* wire);
    float ReadFloat(uint16_t reg);
    void WriteFloat(uint16_t reg, float value);
    float NoiseSample(float amplitude);
    float AiVolts(int i);
    float RtdCelsius(int i);

    float Uncalibrated(int i, float volts) const;
    void ConvertFromFraction(float fraction);

    std::string calibratorFile_;
    std::string revisionText_ = "7730617-006";
    uint16_t optionWord_ = 0;
    uint32_t eepromWrites_ = 12;
    uint16_t responseDelay_ = 5;
    float aiNoise_ = 0.002f;
    float rtdNoise_ = 0.05f;
    uint32_t noiseState_ = 0x2545F491u;

    std::array<AnalogInput, 4> ai_;
    std::array<RtdInput, 2> rtd_;
    AnalogOutput ao_;
    OutputDrive drive_ = OutputDrive::Initial;
    std::array<float, 3> driveRegs_{};                // last values written to 95, 96, 98
    std::array<uint8_t, 4> bytes140_{};               // 140 to 143
    std::array<std::array<float, 2>, 4> lastZero_{};  // entered value, reading
    // One noisy sample per input and request, so that a scaled value and the calibrated value
    // read with it agree.
    std::array<std::optional<float>, 4> aiSample_;
    std::array<std::optional<float>, 2> rtdSample_;
};

}  // namespace kestrune::sim
