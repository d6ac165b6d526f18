/*
 * Implements the device model's link and command set over the maintenance port. The constructor
 * loads the line settings from the profile. Command wakes the device with pings, searches for its
 * rate when it stays silent, then sends one framed exchange. The read and write operations build
 * on Command or Query and keep what they read in the DeviceRecord fields. Each Command records its
 * failing request in failedRequest_, or clears it on success, and FailedRequestText turns that
 * record into a message.
 */
#include "device/CISMDevice.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/BaudCodes.h"

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";

// "%d %d %d %d %d": port number, baud rate, data bits, parity code, stop-bits code. Fields
// that do not parse keep the defaults "1 9600 8 0 0".
struct CommSettingsValue {
    int portNumber = 1;
    int baudRate = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 0;
};

// whole is true only when all five fields parse. For example, "2 19200" leaves whole false, with
// portNumber 2, baudRate 19200 and the other three fields at their defaults.
CommSettingsValue ParseCommSettings(const std::string& text, bool& whole) {
    CommSettingsValue v;
    whole = std::sscanf(text.c_str(), "%d %d %d %d %d", &v.portNumber, &v.baudRate, &v.dataBits,
                        &v.parity, &v.stopBits) == 5;
    return v;
}

// An empty stored key is passed as nullopt rather than as an empty string. A reported problem is
// shown as a message, but the chosen key is still returned.
RadioKey DefaultKeyFor(const DeviceServices& services) {
    const std::string stored = services.profile.GetProfileString(kSection, kRadioKeyProfileKey, "");
    RadioKeyChoice choice =
        ChooseDefaultRadioKey(stored.empty() ? std::nullopt : std::optional<std::string>(stored),
                              std::getenv(kRadioKeyEnvironment));
    if (!choice.problem.empty())
        services.messages.Tell("The default radio key setting is not used: " + choice.problem);
    return choice.key;
}

}  // namespace

// DefaultKeyFor runs before services_ is initialised, so it reads the parameter and not the
// member.
CISMDevice::CISMDevice(const DeviceServices& services)
    : DeviceRecord(DefaultKeyFor(services)), services_(services), port_(services.clock) {
    if (services_.opener)
        port_.SetTransportOpener(services_.opener);
    const std::string stored =
        services_.profile.GetProfileString(kSection, "CommSettings", "1 9600 8 0 0");
    bool whole = false;
    CommSettingsValue comm = ParseCommSettings(stored, whole);
    // Settings no port can be opened with would stop the search on every port: ignore them,
    // and say so (the search stores working ones once it has found the device).
    storedSettingsUnusable_ = !whole || comm.baudRate <= 0 || comm.dataBits < 7 ||
                              comm.dataBits > 8 || comm.parity < 0 || comm.parity > 4 ||
                              (comm.stopBits != 0 && comm.stopBits != 2);
    if (storedSettingsUnusable_) {
        services_.messages.Tell("The stored port settings \"" + stored +
                                "\" are not used: 9600 baud, 8 data bits, no parity and one "
                                "stop bit are tried first instead");
        // Only the line settings are replaced here. portNumber goes unused, and the port name
        // comes from the "Port" key below.
        comm.baudRate = BaudCodeToRate(0);
        comm.dataBits = 8;
        comm.parity = 0;
        comm.stopBits = 0;
    }
    port_.SetPortName(services_.profile.GetProfileString(kSection, "Port", "COM1:"));
    port_.SetBaudRate(comm.baudRate);
    port_.SetDataBits(comm.dataBits);
    port_.SetParity(comm.parity);
    port_.SetStopBits(comm.stopBits);
    // The record's maintenance baud code follows the rate the port will open at.
    SetMaintBaudCode(BaudRateToCode(comm.baudRate));
}

CISMDevice::~CISMDevice() {
    port_.Close();
}

// --- link ---

int CISMDevice::Ping(int tries) {
    // Purging first drops stale bytes before the ping. Any result other than OK becomes
    // kResultExchangeFailed.
    port_.Purge();
    return port_.Ping(static_cast<uint8_t>(tries)) == kResultOk ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::TryBaudRate(int rate) {
    // Each try forces 8N1, whatever the stored settings were. A non-zero Open result means the
    // port did not open at this rate.
    port_.SetBaudRate(rate);
    port_.SetDataBits(8);
    port_.SetParity(0);
    port_.SetStopBits(0);
    if (port_.Open(false) != 0)
        return kResultExchangeFailed;
    if (Ping(3) != kResultOk)
        return kResultExchangeFailed;
    // The record takes this rate's code only after a ping has been answered.
    SetMaintBaudCode(BaudRateToCode(rate));
    return kResultOk;
}

int CISMDevice::SearchBaudRate() {
    const int current = port_.GetBaudRate();
    // The current rate goes first, then the list from fastest down. The current rate can be tried
    // twice: at 9600 it is tried first and again in sixth place.
    for (int rate : {current, 115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200}) {
        if (TryBaudRate(rate) == kResultOk)
            return rate;
    }
    // When the list fails, the port is put back at its starting rate, which serves as a last try.
    // That makes up to ten tries in all. Command treats the negative result as no device at any
    // rate.
    return TryBaudRate(current) == kResultOk ? current : kResultNoBaudRate;
}

int CISMDevice::Command(uint8_t code, int length, const uint8_t* payload, uint8_t* reply) {
    // A cancelled sequence ends here, before it wakes the device or looks for its rate.
    if (port_.IsCancelled())
        return kResultNoPing;
    port_.Purge();
    // The first two pings wake the device and flush the line; only the third counts.
    Ping(3);
    Ping(3);
    // The whole rate search runs only when this third ping fails.
    if (Ping(3) != kResultOk) {
        const int rate = SearchBaudRate();
        if (rate < 0) {
            // The caller gets the general kResultExchangeFailed. The record keeps kResultNoPing
            // with noDeviceAtAnyRate set, for NotFoundAtAnyRate and FailedRequestText.
            failedRequest_ = FailedRequest{code, kResultNoPing, true};
            return kResultExchangeFailed;
        }
        SetMaintBaudCode(BaudRateToCode(rate));
    }
    const int result = port_.SendCommand(code, length, payload, reply, false);
    // Any other outcome, including a refusal, is kept with its own code so the message can name
    // the cause.
    if (result == kResultOk)
        failedRequest_.reset();
    else
        failedRequest_ = FailedRequest{code, result};
    return result;
}

const char* CISMDevice::RequestName(uint8_t code) {
    // Codes not listed, such as 0x03, fall back to the generic name "command".
    switch (code) {
        case 0x00:
            return "radio EEPROM access";
        case 0x01:
            return "routing switch write";
        case 0x02:
            return "routing switch";
        case 0x04:
            return "product name";
        case 0x05:
            return "part number";
        case 0x06:
            return "revision";
        case 0x07:
            return "device port type";
        case 0x08:
            return "device port type write";
        case 0x09:
            return "pass-through";
        case 0x0A:
            return "maintenance port rate";
        case 0x0B:
            return "status";
        case 0x0C:
            return "I/O client settings";
        case 0x0D:
            return "I/O client settings write";
        case 0x0E:
            return "battery thresholds";
        case 0x0F:
            return "battery thresholds write";
        default:
            return "command";
    }
}

std::string CISMDevice::FailedRequestText() const {
    if (!failedRequest_)
        return {};
    char code[8];
    // "0x%02X" writes five bytes with its terminator, such as "0x0B", which fits in code.
    std::snprintf(code, sizeof code, "0x%02X", failedRequest_->code);
    const std::string what = std::string(RequestName(failedRequest_->code)) + " (" + code + ")";
    // For example, a status request that went unanswered reads "No answer from the device to its
    // request for status (0x0B)." If the protocol repeats that code, the sentence ends with ",
    // sent twice." instead.
    switch (failedRequest_->result) {
        case kResultNoPing:
            return "The device answered no ping on " + port_.GetPortName() +
                   " at any rate before its request for " + what + ".";
        case kResultNoReply:
            return "No answer from the device to its request for " + what +
                   (MSP_Protocol::RepeatsWithoutAnswer(failedRequest_->code) ? ", sent twice."
                                                                             : ".");
        case kResultRefusedA0:
            // An A0 refusal of the I/O client settings codes 0x0C and 0x0D is reported as the I/O
            // client's silence.
            if (failedRequest_->code == 0x0C || failedRequest_->code == 0x0D)
                return "The I/O client did not answer the device's request for " + what + ".";
            return "The device refused its request for " + what + " (0xA0).";
        case kResultRefused70:
            return "The device refused its request for " + what + " (0x70).";
        default:
            return "No sound answer from the device to its request for " + what + ".";
    }
}

int CISMDevice::Query(uint8_t code, size_t minLength) {
    // The reply lands in the port's own buffer, which callers read straight after. A short reply
    // turns an OK exchange into kResultUnsound.
    const int result = Command(code, 0, nullptr, port_.GetReplyBuffer());
    if (result != kResultOk)
        return result;
    return port_.GetReceivedLength() >= minLength ? kResultOk : kResultUnsound;
}

// --- status and identification ---

int CISMDevice::ReadStatus() {
    // Status needs three bytes: byte 0 is kept, and byte 2 holds the product family counted from
    // 1. On failure, byte 0 is cleared and the status line shows that no device was detected.
    if (Query(0x0B, 3) != kResultOk) {
        services_.status.ShowNotDetected();
        SetStatusByte0(0);
        return kResultExchangeFailed;
    }
    if (!connectedLineHeld_)
        services_.status.ShowConnected(port_.GetPortName(), port_.GetBaudRate());
    const uint8_t* reply = port_.GetReplyBuffer();
    SetStatusByte0(reply[0]);
    const int family = reply[2];
    // Families are counted from 1 in the reply and from 0 in the record, so 2 becomes index 1. A
    // 0, or anything above kFamilyCount, falls back to index 0 with a warning.
    if (family == 0 || family > kFamilyCount) {
        services_.messages.Tell(kInvalidFamilyText);
        SetFamilyIndex(0);
    } else {
        SetFamilyIndex(family - 1);
    }
    return kResultOk;
}

int CISMDevice::WaitRadioReady(uint32_t ms) {
    int result = Query(0x0B, 2);
    if (result != kResultOk)
        return result;
    // Bit 0x80 of status byte 1 set means the radio is not ready. The status is read again once
    // after sleeping ms, and kResultNoBaudRate is returned if the bit is still set.
    if ((port_.GetReplyBuffer()[1] & 0x80) == 0)
        return kResultOk;
    services_.clock.SleepMs(ms);
    result = Query(0x0B, 2);
    if (result != kResultOk)
        return result;
    return (port_.GetReplyBuffer()[1] & 0x80) == 0 ? kResultOk : kResultNoBaudRate;
}

int CISMDevice::ReadText(uint8_t code, std::string& text) {
    if (Command(code, 0, nullptr, port_.GetReplyBuffer()) != kResultOk)
        return kResultExchangeFailed;
    const char* reply = reinterpret_cast<const char*>(port_.GetReplyBuffer());
    // strnlen stops at the first zero byte or at the received length, whichever comes first, so an
    // unterminated reply is taken whole.
    text.assign(reply, strnlen(reply, port_.GetReceivedLength()));
    return kResultOk;
}

int CISMDevice::ReadProduct() {
    std::string text;
    if (ReadText(0x04, text) != kResultOk)
        return kResultExchangeFailed;
    // The table is indexed by family index: index 0 adds nothing, and the others add a board part
    // number in brackets.
    static constexpr const char* kBoardPartNumbers[kFamilyCount] = {"", " (4418302)", " (4418303)",
                                                                    " (4419547)"};
    Slot().product = text + kBoardPartNumbers[GetFamilyIndex()];
    return kResultOk;
}

int CISMDevice::ReadPartNumber() {
    return ReadText(0x05, Slot().partNumber);
}

int CISMDevice::ReadRevision() {
    return ReadText(0x06, Slot().revision);
}

int CISMDevice::MicroRevision() const {
    // atoi reads only the leading digits, so "12.3" gives 12, and a text with no leading number
    // gives 0.
    return std::atoi(Slot().revision.c_str());
}

// --- routing, port, rate, battery ---

int CISMDevice::ReadRoutingSwitch() {
    if (Query(0x02, 1) != kResultOk)
        return kResultExchangeFailed;
    // Bit 0x10 is the snoop flag and the rest is the routing value. For example, 0x13 gives snoop
    // on and routing 3.
    const int value = port_.GetReplyBuffer()[0];
    SetSnoop((value & 0x10) != 0);
    SetRoutingSwitch(value & ~0x10);
    if (GetSnoop() == 0) {
        // Reading the switch always leaves snoop switched on in the device.
        SetSnoop(1);
        return WriteRoutingSwitch();
    }
    return kResultOk;
}

int CISMDevice::WriteRoutingSwitch() {
    // Rebuilds the byte ReadRoutingSwitch split: the routing value plus 0x10 when snoop is 1.
    const uint8_t value = static_cast<uint8_t>(GetRoutingSwitch() + (GetSnoop() == 1 ? 0x10 : 0));
    return Command(0x01, 1, &value, nullptr) == kResultOk ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::StartPassThrough(int overrideTimeout, int baudCode, int third, int route) {
    // The payload order differs from the parameter order: the baud code comes first, then the
    // override timeout, third and route.
    const uint8_t payload[4] = {static_cast<uint8_t>(baudCode),
                                static_cast<uint8_t>(overrideTimeout), static_cast<uint8_t>(third),
                                static_cast<uint8_t>(route)};
    // The count rises before the exchange, so a request whose answer was lost still counts.
    ++passThroughRequests_;
    if (Command(0x09, 4, payload, nullptr) != kResultOk)
        return kResultExchangeFailed;
    // This is the same 100 ms as kSwitchSettleMs, the time the device may still be switching its
    // line after it answers.
    services_.clock.SleepMs(100);
    return kResultOk;
}

int CISMDevice::ReadDevicePortType() {
    if (Query(0x07, 1) != kResultOk)
        return kResultExchangeFailed;
    SetDevicePortType(port_.GetReplyBuffer()[0]);
    return kResultOk;
}

int CISMDevice::WriteDevicePortType() {
    const uint8_t value = static_cast<uint8_t>(GetDevicePortType());
    return Command(0x08, 1, &value, nullptr) == kResultOk ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::SetMaintBaud(int code) {
    // A code that matches the port's present rate sends nothing.
    if (code == BaudRateToCode(port_.GetBaudRate()))
        return kResultOk;
    const uint8_t value = static_cast<uint8_t>(code);
    if (Command(0x0A, 1, &value, nullptr) != kResultOk)
        return kResultExchangeFailed;
    // The record and the port change rate only after an answered request. The port is then closed
    // and opened again at the new rate.
    SetMaintBaudCode(code);
    port_.SetBaudRate(BaudCodeToRate(code));
    port_.Close();
    // The device already runs at the new rate; a port that cannot follow is a failure.
    return port_.Open(false) == 0 ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::ReadBatteryThresholds() {
    if (Query(0x0E, 2) != kResultOk)
        return kResultExchangeFailed;
    // Byte 0 is the sleep threshold and byte 1 the wake threshold. WriteBatteryThresholds sends
    // them back in the same order.
    SetBatterySleep(port_.GetReplyBuffer()[0]);
    SetBatteryWake(port_.GetReplyBuffer()[1]);
    return kResultOk;
}

int CISMDevice::WriteBatteryThresholds() {
    const uint8_t payload[2] = {static_cast<uint8_t>(GetBatterySleep()),
                                static_cast<uint8_t>(GetBatteryWake())};
    return Command(0x0F, 2, payload, nullptr) == kResultOk ? kResultOk : kResultExchangeFailed;
}

}  // namespace kestrune
