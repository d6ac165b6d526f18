/*
 * Turns the wireless I/O client's Modbus items into typed reads and writes that keep a per-item
 * cache. The constructor fills each analog input and RTD cache with its register numbers once;
 * later operations take their register from there and pass bytes through the link's ReadItems and
 * WriteItems. Reads go into a local first, so a failed exchange leaves the cached value as it was.
 * Calibration and zero records travel as packed byte layouts built by Pack and Unpack.
 * ReadIdentity sets the revision number that decides whether the option word and its units bit
 * exist, and SetUnits and ReadRtd both call it first.
 */
#include "calibration/WioDevice.h"

#include <cstring>
#include <string>

#include "modbus/ModbusCodec.h"

namespace kestrune {

namespace {

// The layouts below give each float four bytes, so their offsets step by 4.
void PutFloat(uint8_t* host, float value) {
    auto bytes = modbus::PackFloat(value);
    std::memcpy(host, bytes.data(), bytes.size());
}

}  // namespace

std::array<uint8_t, SCalibrationRecord::kSize> SCalibrationRecord::Pack() const {
    // Zero-initialised, so any byte not written below stays 0.
    std::array<uint8_t, kSize> host{};
    host[0] = pointsCode;
    PutFloat(&host[1], bias);
    // Example: point k = 2 puts its user value at bytes 13 to 16 and its reading at 33 to 36; the
    // last reading ends at byte 44.
    for (size_t k = 0; k < 5; ++k) {
        PutFloat(&host[5 + 4 * k], userValues[k]);
        PutFloat(&host[25 + 4 * k], readings[k]);
    }
    return host;
}

// host must hold at least kSize bytes; no length is checked here.
SCalibrationRecord SCalibrationRecord::Unpack(const uint8_t* host) {
    SCalibrationRecord record;
    record.pointsCode = host[0];
    record.bias = modbus::UnpackFloat(&host[1]);
    for (size_t k = 0; k < 5; ++k) {
        record.userValues[k] = modbus::UnpackFloat(&host[5 + 4 * k]);
        record.readings[k] = modbus::UnpackFloat(&host[25 + 4 * k]);
    }
    return record;
}

std::array<uint8_t, SZeroRecord::kSize> SZeroRecord::Pack() const {
    std::array<uint8_t, kSize> host{};
    PutFloat(&host[0], reading);
    PutFloat(&host[4], entered);
    return host;
}

CWioDevice::CWioDevice(Clock& clock, TransportOpener opener) : link_(clock, std::move(opener)) {
    // Register numbers are computed once here, so later calls only index the caches.
    for (int i = 0; i < kAnalogInputs; ++i) {
        AnalogInputCache& ai = ai_[static_cast<size_t>(i)];
        ai.scaledRegister = io::AiScaled(i);
        ai.valueRegister = io::AiValue(i);
        ai.biasRegister = io::AiBias(i);
        ai.recordRegister = io::AiRecord(i);
        ai.zeroRegister = io::AiZero(i);
    }
    for (int i = 0; i < kRtds; ++i)
        rtd_[static_cast<size_t>(i)].registers = {io::RtdAux(i), io::RtdTemperature(i),
                                                  io::RtdBias(i)};
}

int CWioDevice::RevisionNumberOf(const std::string& text) {
    // Example: "AB-1" padded to nine characters, then " 12": the scan starts at index 9, skips the
    // space, reads "12" and stops at index 12, giving 12. A text of nine characters or fewer gives
    // 0.
    size_t at = 9;
    while (at < 12 && at < text.size() && text[at] == ' ')
        ++at;
    int number = 0;
    for (; at < 12 && at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        number = number * 10 + (text[at] - '0');
    return number;
}

std::string CWioDevice::IdentityForPeople(const std::string& text) {
    // The part number is padded on the right, the revision digits (indices 9 to 11) on the
    // left; a NUL ends a shorter text.
    const std::string shown = text.substr(0, text.find('\0'));
    const std::string part = shown.substr(0, 9);
    const std::string digits = shown.size() > 9 ? shown.substr(9) : std::string();
    const size_t partEnd = part.find_last_not_of(' ');
    const size_t digitsStart = digits.find_first_not_of(' ');
    return (partEnd == std::string::npos ? std::string() : part.substr(0, partEnd + 1)) +
           (digitsStart == std::string::npos ? std::string() : digits.substr(digitsStart));
}

void CWioDevice::MarkConnecting() {
    // Only the text and units are reset; the revision number and option word keep their last
    // values until ReadIdentity replaces them.
    ioRevisionText_ = "???";
    units_ = kUnitsUnknown;
}

bool CWioDevice::ReadIdentity() {
    char text[kIdentitySize];
    if (!link_.ReadItems(kIdentityRegister, 1, text, kIdentitySize))
        return false;
    // strnlen stops at the first NUL or after kIdentitySize bytes, whichever comes first.
    ioRevisionText_.assign(text, strnlen(text, kIdentitySize));
    ioRevisionNumber_ = RevisionNumberOf(ioRevisionText_);
    // The text and number are stored before the option read, so if that read fails they are new
    // while units_ keeps its earlier value, kUnitsUnknown after MarkConnecting.
    if (ioRevisionNumber_ <= kLastRevisionWithoutOptions) {
        units_ = kMetric;
        return true;
    }
    uint16_t word = 0;
    if (!link_.ReadItems(kOptionRegister, 1, &word, sizeof word))
        return false;
    unitsRegister_ = word;
    units_ = (word & 1) ? kEnglish : kMetric;
    return true;
}

bool CWioDevice::SetUnits(bool english) {
    // The fresh read makes the write below start from the device's current option word, not a
    // stale cached one.
    if (!ReadIdentity())
        return false;
    if (ioRevisionNumber_ <= kLastRevisionWithoutOptions)
        return true;
    // Only bit 0 changes: a word of 6 becomes 7 for English, and 7 becomes 6 for Metric.
    const uint16_t word = english ? static_cast<uint16_t>(unitsRegister_ | 1)
                                  : static_cast<uint16_t>(unitsRegister_ & ~1);
    if (!link_.WriteItems(kOptionRegister, 1, &word, sizeof word))
        return false;
    unitsRegister_ = word;
    units_ = english ? kEnglish : kMetric;
    return true;
}

bool CWioDevice::ReadFloat(uint16_t reg, float& value) {
    // value stays untouched when the exchange fails.
    float read = 0.0f;
    if (!link_.ReadItems(reg, 1, &read, sizeof read))
        return false;
    value = read;
    return true;
}

bool CWioDevice::WriteFloat(uint16_t reg, float value) {
    return link_.WriteItems(reg, 1, &value, sizeof value);
}

bool CWioDevice::ReadAiInfo(int i) {
    // The steps run in order and stop at the first failure, so scaled and value may already be
    // updated when the record read fails.
    if (!ValidAi(i) || !ReadAiScaled(i) || !ReadAiValue(i))
        return false;
    AnalogInputCache& ai = ai_[static_cast<size_t>(i)];
    uint8_t host[SCalibrationRecord::kSize];
    if (!link_.ReadItems(ai.recordRegister, 1, host, sizeof host))
        return false;
    ai.record = SCalibrationRecord::Unpack(host);
    return true;
}

bool CWioDevice::ReadAiScaled(int i) {
    return ValidAi(i) && ReadFloat(ai_[static_cast<size_t>(i)].scaledRegister,
                                   ai_[static_cast<size_t>(i)].scaled);
}

bool CWioDevice::ReadAiValue(int i) {
    return ValidAi(i) &&
           ReadFloat(ai_[static_cast<size_t>(i)].valueRegister, ai_[static_cast<size_t>(i)].value);
}

bool CWioDevice::ReadAiPair(int i) {
    if (!ValidAi(i))
        return false;
    AnalogInputCache& ai = ai_[static_cast<size_t>(i)];
    float pair[2];
    // Two items from scaledRegister cover the scaled and calibrated registers, which sit next to
    // each other (83 + 2i, 84 + 2i).
    if (!link_.ReadItems(ai.scaledRegister, 2, pair, sizeof pair[0]))
        return false;
    ai.scaled = pair[0];
    ai.value = pair[1];
    return true;
}

bool CWioDevice::WriteAiZero(int i, float entered, float reading) {
    if (!ValidAi(i))
        return false;
    // SZeroRecord takes the reading first, the reverse of this method's argument order.
    const auto host = SZeroRecord{reading, entered}.Pack();
    return link_.WriteItems(ai_[static_cast<size_t>(i)].zeroRegister, 1, host.data(), host.size());
}

bool CWioDevice::WriteAiBias(int i, float bias) {
    return ValidAi(i) && WriteFloat(ai_[static_cast<size_t>(i)].biasRegister, bias);
}

bool CWioDevice::WriteAiCalibration(int i, const SCalibrationRecord& record) {
    if (!ValidAi(i))
        return false;
    AnalogInputCache& ai = ai_[static_cast<size_t>(i)];
    const auto host = record.Pack();
    if (!link_.WriteItems(ai.recordRegister, 1, host.data(), host.size()))
        return false;
    // The cache takes the record only after the write succeeded.
    ai.record = record;
    return true;
}

bool CWioDevice::ReadRtd(int i) {
    if (!ValidRtd(i) || !ReadIdentity())
        return false;
    RtdCache& rtd = rtd_[static_cast<size_t>(i)];
    // Values are read one by one; a failure at the second leaves the first updated and the rest as
    // before.
    for (size_t k = 0; k < rtd.registers.size(); ++k)
        if (!ReadFloat(rtd.registers[k], rtd.values[k]))
            return false;
    return true;
}

bool CWioDevice::ReadRtdValue(int i) {
    // Index 1 is the temperature register.
    return ValidRtd(i) && ReadFloat(rtd_[static_cast<size_t>(i)].registers[1],
                                    rtd_[static_cast<size_t>(i)].values[1]);
}

bool CWioDevice::WriteRtdBias(int i, float bias) {
    return ValidRtd(i) && WriteFloat(rtd_[static_cast<size_t>(i)].registers[2], bias);
}

bool CWioDevice::ReadAoBlock() {
    std::array<float, 9> block;
    // The whole block replaces the cache only when the read succeeded.
    if (!link_.ReadItems(ao_.baseRegister, io::kAoBlockCount, block.data(), sizeof(float)))
        return false;
    ao_.block = block;
    return true;
}

bool CWioDevice::ReadAoConversions() {
    float cells[3];
    if (!link_.ReadItems(static_cast<uint16_t>(ao_.baseRegister + kAoFraction),
                         io::kAoConversionCount, cells, sizeof(float)))
        return false;
    // The three conversion cells start at index 6 of the cache block.
    std::memcpy(&ao_.block[kAoFraction], cells, sizeof cells);
    return true;
}

bool CWioDevice::WriteAoCalibration(float minMa, float maxMa, float engMin, float engMax,
                                    float bias, float initialFraction) {
    // The cache takes the new values before the write, so they stay there even when the write
    // fails.
    ao_.block[kAoMinMa] = minMa;
    ao_.block[kAoMaxMa] = maxMa;
    ao_.block[kAoEngMin] = engMin;
    ao_.block[kAoEngMax] = engMax;
    ao_.block[kAoBias] = bias;
    ao_.block[kAoInitial] = initialFraction;
    return link_.WriteItems(ao_.baseRegister, io::kAoCalibrationCount, ao_.block.data(),
                            sizeof(float));
}

bool CWioDevice::SetAoMinimum() {
    return WriteFloat(ao_.minimumRegister, 0.0f);
}

bool CWioDevice::SetAoMaximum() {
    return WriteFloat(ao_.maximumRegister, 0.0f);
}

bool CWioDevice::WriteAoValue(float value) {
    return WriteFloat(ao_.valueRegister, value);
}

// These single-cell writes leave the cache block unchanged; only WriteAoInitial updates its cell.
bool CWioDevice::WriteAoEngMin(float value) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoEngMin), value);
}

bool CWioDevice::WriteAoEngMax(float value) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoEngMax), value);
}

bool CWioDevice::WriteAoBias(float value) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoBias), value);
}

bool CWioDevice::WriteAoInitial(float fraction) {
    ao_.block[kAoInitial] = fraction;
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoInitial), fraction);
}

bool CWioDevice::ConvertAoPercent(float fraction) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoFraction), fraction);
}

bool CWioDevice::ConvertAoEngr(float value) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoEngValue), value);
}

bool CWioDevice::ConvertAoMa(float ma) {
    return WriteFloat(static_cast<uint16_t>(ao_.baseRegister + kAoMa), ma);
}

bool CWioDevice::ReadTestValues(std::optional<uint16_t>& responseDelay,
                                std::optional<int32_t>& eepromWrites) {
    uint16_t delay = 0;
    const bool delayOk = link_.ReadItems(kResponseDelayRegister, 1, &delay, sizeof delay);
    // A failed read leaves its optional as the caller passed it, so callers should pass them empty
    // to tell a failure apart.
    if (delayOk)
        responseDelay = delay;
    int32_t writes = 0;
    const bool writesOk = link_.ReadItems(kEepromWritesRegister, 1, &writes, sizeof writes);
    if (writesOk)
        eepromWrites = writes;
    return delayOk && writesOk;
}

}  // namespace kestrune
