#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/transport/Clock.h"
#include "modbus/IoRegisterMap.h"
#include "modbus/ModbusLink.h"

namespace kestrune {

// Calibration table of one analog input as the I/O client stores it (register 104 + 2i).
struct SCalibrationRecord {
    uint8_t pointsCode = 0;  // 0 = 2 points, 1 = 3 points, 2 = 5 points
    float bias = 0.0f;       // engineering units
    // Point k: 0 = low, 1 = 25 %, 2 = 50 %, 3 = 75 %, 4 = 100 %.
    std::array<float, 5> userValues{};
    std::array<float, 5> readings{};  // scaled input taken at each point

    static constexpr size_t kSize = io::kCalibrationRecordSize;
    // Host layout: code at 0, bias at 1, user value k at 5 + 4k, reading k at 25 + 4k.
    std::array<uint8_t, kSize> Pack() const;
    static SCalibrationRecord Unpack(const uint8_t* host);

    bool operator==(const SCalibrationRecord&) const = default;
};

// Zero command of one analog input (register 91 + i). Host layout: the scaled reading at the
// moment of the zero at 0, the value the user entered at 4.
struct SZeroRecord {
    float reading = 0.0f;
    float entered = 0.0f;

    static constexpr size_t kSize = io::kZeroRecordSize;
    std::array<uint8_t, kSize> Pack() const;
};

// The wireless I/O client as the calibration program sees it: its Modbus items by number and
// width, and a cache of the last values read so that pages read an item once and then take it
// from here. Every operation is one or a few exchanges of the link and returns true when they
// all succeeded; on failure the cache keeps its old values unless stated.
class CWioDevice {
public:
    static constexpr int kAnalogInputs = io::kAnalogInputs;
    static constexpr int kRtds = io::kRtds;

    // Registers of the identity and the maintenance values.
    static constexpr uint16_t kIdentityRegister = io::kIdentity.number;
    static constexpr size_t kIdentitySize = io::kIdentity.size;
    static constexpr uint16_t kOptionRegister = io::kOptionWord.number;
    static constexpr uint16_t kEepromWritesRegister = io::kEepromWrites.number;
    static constexpr uint16_t kResponseDelayRegister = io::kResponseDelay.number;

    // Firmware up to this revision has no option word (register 144), so no unit setting: it
    // reads in Metric.
    static constexpr int kLastRevisionWithoutOptions = 4;

    // Units value: Metric, English, or not read yet.
    static constexpr int kMetric = 0;
    static constexpr int kEnglish = 1;
    static constexpr int kUnitsUnknown = 2;

    struct AnalogInputCache {
        uint16_t scaledRegister = 0;  // 83 + 2i
        uint16_t valueRegister = 0;   // 84 + 2i
        uint16_t biasRegister = 0;    // 103 + 2i
        uint16_t recordRegister = 0;  // 104 + 2i
        uint16_t zeroRegister = 0;    // 91 + i
        float scaled = 0.0f;          // volts
        float value = 0.0f;           // engineering units
        SCalibrationRecord record;
    };

    struct RtdCache {
        std::array<uint16_t, 3> registers{};  // 79 + 2i, 80 + 2i, 101 + i
        std::array<float, 3> values{};        // the last values of the three
        float Temperature() const { return values[1]; }
        float Bias() const { return values[2]; }
    };

    struct AnalogOutputCache {
        uint16_t minimumRegister = io::kAoMinimum;
        uint16_t maximumRegister = io::kAoMaximum;
        uint16_t register97 = io::kAo97;
        uint16_t valueRegister = io::kAoValue;
        uint16_t register99 = io::kAo99;
        uint16_t register100 = io::kAo100;
        uint16_t baseRegister = io::kAoBlock;
        // 111 to 119: mA at minimum, mA at maximum, engineering minimum, engineering maximum,
        // bias, initial fraction, then the conversion cells fraction, engineering value, mA.
        std::array<float, 9> block{};
    };
    enum AoCell : size_t {
        kAoMinMa,
        kAoMaxMa,
        kAoEngMin,
        kAoEngMax,
        kAoBias,
        kAoInitial,
        kAoFraction,
        kAoEngValue,
        kAoMa
    };

    explicit CWioDevice(Clock& clock = SystemClock::Instance(), TransportOpener opener = {});

    CModbusLink& Link() { return link_; }
    const CModbusLink& Link() const { return link_; }

    // --- identity and units ---
    // Reads register 1, then register 144 when the revision number exceeds 4. Text and number
    // are stored after the first read; units follow bit 0 of 144, or Metric for revision 4 or
    // less.
    bool ReadIdentity();
    // Sets or clears the English flag (bit 0 of register 144) after a fresh ReadIdentity; a
    // revision of 4 or less has no such register and succeeds without writing.
    bool SetUnits(bool english);

    const std::string& RevisionText() const { return ioRevisionText_; }
    // The identity as people read it (and the configuration utility shows it): the part
    // number and the revision digits without the blanks that pad them, "7730617-006".
    std::string IdentityText() const { return IdentityForPeople(ioRevisionText_); }
    static std::string IdentityForPeople(const std::string& text);
    int RevisionNumber() const { return ioRevisionNumber_; }
    uint16_t UnitsRegister() const { return unitsRegister_; }
    int Units() const { return units_; }
    // Marks the identity as being read anew: text "???" and units not yet read.
    void MarkConnecting();

    // --- analog inputs, i = 0 to 3 ---
    bool ReadAiInfo(int i);  // scaled, calibrated, record; stops at the first failure
    bool ReadAiScaled(int i);
    bool ReadAiValue(int i);
    bool ReadAiPair(int i);  // scaled and calibrated in one request
    bool WriteAiZero(int i, float entered, float reading);
    bool WriteAiBias(int i, float bias);
    bool WriteAiCalibration(int i, const SCalibrationRecord& record);
    const AnalogInputCache& Ai(int i) const { return ai_[static_cast<size_t>(i)]; }

    // --- RTD inputs, i = 0 or 1 ---
    bool ReadRtd(int i);  // identity, then 79 + 2i, 80 + 2i, 101 + i
    bool ReadRtdValue(int i);
    bool WriteRtdBias(int i, float bias);
    const RtdCache& Rtd(int i) const { return rtd_[static_cast<size_t>(i)]; }

    // --- analog output ---
    bool ReadAoBlock();        // 111 to 119
    bool ReadAoConversions();  // 117 to 119
    // Stores the six values in the cache, then writes them as one block from 111.
    bool WriteAoCalibration(float minMa, float maxMa, float engMin, float engMax, float bias,
                            float initialFraction);
    bool SetAoMinimum();
    bool SetAoMaximum();
    bool WriteAoValue(float value);
    bool WriteAoEngMin(float value);
    bool WriteAoEngMax(float value);
    bool WriteAoBias(float value);
    bool WriteAoInitial(float fraction);  // cached before the write
    // Write one conversion cell; the I/O client computes the other two (ReadAoConversions).
    bool ConvertAoPercent(float fraction);
    bool ConvertAoEngr(float value);
    bool ConvertAoMa(float ma);
    const AnalogOutputCache& Ao() const { return ao_; }

    // --- maintenance values ---
    // Reads register 78, then register 77 even when the first read failed; each value is set
    // only when its read succeeded. True when both did.
    bool ReadTestValues(std::optional<uint16_t>& responseDelay,
                        std::optional<int32_t>& eepromWrites);

    // The revision number of an identity text: the decimal digits at indices 9 to 11, leading
    // spaces allowed; 0 when there are none.
    static int RevisionNumberOf(const std::string& text);

private:
    bool ReadFloat(uint16_t reg, float& value);
    bool WriteFloat(uint16_t reg, float value);
    static bool ValidAi(int i) { return i >= 0 && i < kAnalogInputs; }
    static bool ValidRtd(int i) { return i >= 0 && i < kRtds; }

    CModbusLink link_;
    std::string ioRevisionText_;
    int ioRevisionNumber_ = 0;
    uint16_t unitsRegister_ = 0;
    int units_ = kUnitsUnknown;

    std::array<AnalogInputCache, kAnalogInputs> ai_{};
    std::array<RtdCache, kRtds> rtd_{};
    AnalogOutputCache ao_;
};

}  // namespace kestrune
