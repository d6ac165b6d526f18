/*
 * Reads and writes the radio's configuration image in two halves of 128 bytes each, over command
 * 0x00. Each payload starts with a read or write code, an offset and a length. Reads replace the
 * cached image only after both halves arrive. Writes refuse an image that fails validation.
 * Single-byte writes change the parity mode or the baud byte. Compare reads the radio again and
 * always restores the cached copy.
 */
#include <algorithm>
#include <cstring>

#include "device/BaudCodes.h"
#include "device/CISMDevice.h"

namespace kestrune {

namespace {

constexpr uint8_t kRadioCommand = 0x00;
constexpr uint8_t kRadioRead = 0xC0;
constexpr uint8_t kRadioWrite = 0xC1;
constexpr uint8_t kHalf = 0x80;
constexpr size_t kReadHeader = 3;
constexpr uint32_t kRadioWriteTimeoutMs = 2000;

// Sets the response time-out for the life of one radio write and puts the old one back.
class ResponseTimeoutScope {
public:
    // Because the old time-out is restored in the destructor, every return path in a write puts it
    // back.
    ResponseTimeoutScope(MSP_Comm& port, uint32_t ms)
        : port_(port), saved_(port.GetResponseTimeout()) {
        port_.SetResponseTimeout(ms);
    }
    ~ResponseTimeoutScope() { port_.SetResponseTimeout(saved_); }

private:
    MSP_Comm& port_;
    uint32_t saved_;
};

}  // namespace

int CISMDevice::ReadRadioImage() {
    // Any result other than OK from the readiness wait is returned unchanged.
    int result = WaitRadioReady(3200);
    if (result != kResultOk)
        return result;
    MSP_Comm& port = GetPort();
    uint8_t* reply = port.GetReplyBuffer();
    // A reply needs the 3-byte header plus 128 data bytes (131 in all); anything shorter counts as
    // a failed exchange.
    const size_t needed = kReadHeader + kHalf;
    RadioBytes fresh{};

    const uint8_t first[3] = {kRadioRead, 0x00, kHalf};
    if (Command(kRadioCommand, 3, first, reply) != kResultOk || port.GetReceivedLength() < needed)
        return kResultExchangeFailed;
    std::memcpy(fresh.data(), reply + kReadHeader, kHalf);

    // The second read asks for offset 128 with length 128, and its data fills the upper half of
    // the fresh image.
    const uint8_t second[3] = {kRadioRead, kHalf, kHalf};
    if (port.SendCommand(kRadioCommand, 3, second, reply, false) != kResultOk ||
        port.GetReceivedLength() < needed)
        return kResultExchangeFailed;
    std::memcpy(fresh.data() + kHalf, reply + kReadHeader, kHalf);

    // Only a complete read replaces the cached image.
    Image() = fresh;
    // The image is kept even when validation then fails; the validation result is returned.
    MarkRadioImageRead();
    return ValidateRadioImage();
}

int CISMDevice::WriteRadioImage() {
    if (ValidateRadioImage() != 0)
        return kResultUnsound;
    MSP_Comm& port = GetPort();
    ResponseTimeoutScope timeout(port, kRadioWriteTimeoutMs);
    const RadioBytes& image = RadioImageBytes();
    // The frame holds the write code, the offset, the length and 128 data bytes. For the second
    // half only the offset and the data change.
    uint8_t frame[3 + kHalf];

    frame[0] = kRadioWrite;
    frame[1] = 0x00;
    frame[2] = kHalf;
    std::memcpy(frame + 3, image.data(), kHalf);
    if (Command(kRadioCommand, sizeof frame, frame, nullptr) != kResultOk)
        return kResultExchangeFailed;

    frame[1] = kHalf;
    std::memcpy(frame + 3, image.data() + kHalf, kHalf);
    if (port.SendCommand(kRadioCommand, sizeof frame, frame, nullptr, false) != kResultOk)
        return kResultExchangeFailed;
    return kResultOk;
}

int CISMDevice::CompareRadioImage() {
    // A copy is taken first because ReadRadioImage overwrites the cached image.
    // SetRadioImage(copy) restores it whether the read succeeded or not.
    const RadioBytes copy = RadioImageBytes();
    const int result = ReadRadioImage();
    // Data read in full but not valid is compared all the same: whether the radio is the one
    // that was read does not depend on its data passing the checks.
    const bool read = result == kResultOk || result == kResultUnsound;
    const bool same = read && RadioImageBytes() == copy;
    SetRadioImage(copy);
    if (!read)
        return result;
    return same ? result : kResultRadioDiffers;
}

int CISMDevice::WriteRadioParityMode() {
    const uint8_t value = RadioImageBytes()[radio_offset::kParityMode];
    // Only the two byte values 0xE3 and 0xFF are written; any other value is returned as unsound
    // without sending anything.
    if (value != 0xE3 && value != 0xFF)
        return kResultUnsound;
    ResponseTimeoutScope timeout(GetPort(), kRadioWriteTimeoutMs);
    // The payload is the write code, the parity-mode offset, a length of 1 and the value.
    const uint8_t payload[4] = {kRadioWrite, static_cast<uint8_t>(radio_offset::kParityMode), 0x01,
                                value};
    return Command(kRadioCommand, 4, payload, nullptr) == kResultOk ? kResultOk
                                                                    : kResultExchangeFailed;
}

int CISMDevice::WriteRadioBaudRate() {
    const uint8_t value = RadioImageBytes()[radio_offset::kBaud];
    // A baud byte that has no baud code is refused before the radio is contacted.
    if (RadioBaudByteToCode(value) < 0)
        return kResultUnsound;
    // Unlike the parity write, this one first waits for the radio to be ready and keeps the port's
    // current response time-out.
    const int result = WaitRadioReady(3000);
    if (result != kResultOk)
        return result;
    const uint8_t payload[4] = {kRadioWrite, static_cast<uint8_t>(radio_offset::kBaud), 0x01,
                                value};
    return Command(kRadioCommand, 4, payload, nullptr) == kResultOk ? kResultOk
                                                                    : kResultExchangeFailed;
}

}  // namespace kestrune
