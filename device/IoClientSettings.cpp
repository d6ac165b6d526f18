/*
 * Reads and writes the wireless I/O client's settings through coprocessor commands 0x0C (read) and
 * 0x0D (write). Older firmware is handled through a Modbus pass-through. A read fills the current
 * family slot from fixed reply offsets. When the revision digits are absent, ReadOldIoClient
 * forces 8N1, opens a pass-through, queries the revision and option word with IoRegisterClient,
 * sends a break and rewrites the routing switch. Writes send a 6- or 11-byte record by revision,
 * and revision 5 also gets its option word over Modbus.
 */
#include <cctype>
#include <cstring>

#include "device/CISMDevice.h"
#include "device/IoRegisterClient.h"

namespace kestrune {

// The I/O client's settings record of commands 0x0C and 0x0D.
namespace {

constexpr size_t kShortRecord = 6;
constexpr size_t kFullRecord = 11;
// Reply layout: an 11-byte revision text at 120 (its digits 8 to 10 sit at 128 to 130) and a
// 32-bit little-endian write count at 116.
constexpr size_t kRevisionAt = 120;
constexpr size_t kRevisionLength = 11;
constexpr size_t kWriteCountAt = 116;
constexpr const char* kBootLoaderMark = "7730618";
constexpr const char* kFamilyMark = "773061";
constexpr int kDeviceSide = 0;
constexpr int kOverrideTimeout = 50;

// Compares only the mark's own characters, so any text that begins with the mark matches.
bool StartsWith(const uint8_t* bytes, const char* mark) {
    return std::memcmp(bytes, mark, std::strlen(mark)) == 0;
}

bool IsDigit(uint8_t c) {
    return std::isdigit(c) != 0;
}

// Digits 8 to 10 of an 11-character revision text.
int RevisionDigits(const std::string& text) {
    // Stops at the first non-digit or the end: "ABCDEFGH123" gives 123, "ABCDEFGH1x3" gives 1, and
    // a text shorter than 9 characters gives 0.
    int value = 0;
    for (size_t i = 8; i < 11 && i < text.size() && IsDigit(static_cast<uint8_t>(text[i])); ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

std::string TextAt(const uint8_t* bytes, size_t length) {
    const char* text = reinterpret_cast<const char*>(bytes);
    // strnlen stops at the first zero byte or at length, so a field with no zero yields exactly
    // length characters.
    return std::string(text, strnlen(text, length));
}

IoClientLinkSettings LinkSettingsOf(const SFamilySlot& slot) {
    return {slot.modbusBaudCode, slot.modbusAddress, slot.modbusMode};
}

}  // namespace

int CISMDevice::ReadIoClientSettings() {
    SFamilySlot& s = Slot();
    uint8_t* reply = GetPort().GetReplyBuffer();
    // The 0xFF fill means bytes past a short reply are not digits, so the revision test at 128 to
    // 130 fails instead of reading leftovers.
    std::memset(reply, 0xFF, MSP_Protocol::kMaxPayload);
    const int microRevision = MicroRevision();
    s.ioBootLoader = false;
    // A failed command or a reply under 6 bytes leaves the slot's settings as they were and puts
    // an error text on the I/O label lines.
    if (Command(0x0C, 0, nullptr, reply) != kResultOk ||
        GetPort().GetReceivedLength() < kShortRecord) {
        s.ioLabel = "PIC COMM ERROR:";
        s.ioRevision = "no response";
        return kResultNoReply;
    }
    // The boot loader answers with its identity text where the firmware's record begins with
    // its settings (binary codes): the form of the reply tells them apart, never a revision
    // text that a firmware file could carry.
    if (StartsWith(reply, kBootLoaderMark)) {
        s.ioBootLoader = true;
        s.ioLabel = "Boot Loader Revision :";
        s.ioRevision = TextAt(reply, kRevisionLength);
        s.ioRevisionNumber = RevisionDigits(s.ioRevision);
        return kResultOk;
    }
    // Firmware whose reply begins with the family mark needs micro revision 2 or later; otherwise
    // the read ends before any setting is taken.
    if (StartsWith(reply, kFamilyMark) && microRevision < 2)
        return kResultIncompatible;

    s.ioLabel = "Wireless I/O Revision:";
    s.modbusBaudCode = reply[0];
    s.modbusDataBits = reply[1];
    s.modbusParity = reply[2];
    s.modbusMode = reply[3];
    s.modbusStopBits = reply[4];
    s.modbusAddress = reply[5];
    // Three digits at 128 to 130 select the full record, with options, timeout and write count.
    // For example, reply[8]=0x2C and reply[9]=0x01 give a timeout of 300 seconds.
    if (IsDigit(reply[128]) && IsDigit(reply[129]) && IsDigit(reply[130])) {
        s.ioRevision = TextAt(reply + kRevisionAt, kRevisionLength);
        s.ioRevisionNumber = RevisionDigits(s.ioRevision);
        s.ioOptionA = reply[6];
        s.ioOptionB = reply[7];
        s.hostTimeout = reply[8] | (reply[9] << 8);
        s.ioOptionC = reply[10];
        // Bit 0 of option A holds the units: 0 Metric, 1 English.
        s.factoryUnits = s.ioOptionA & 1;
        s.extendedIo = 1;
        s.eepromWriteCount =
            static_cast<int>(static_cast<uint32_t>(reply[kWriteCountAt]) |
                             (static_cast<uint32_t>(reply[kWriteCountAt + 1]) << 8) |
                             (static_cast<uint32_t>(reply[kWriteCountAt + 2]) << 16) |
                             (static_cast<uint32_t>(reply[kWriteCountAt + 3]) << 24));
        return kResultOk;
    }
    return ReadOldIoClient(microRevision);
}

// Older coprocessor firmware reports its revision and options only over Modbus.
int CISMDevice::ReadOldIoClient(int microRevision) {
    SFamilySlot& s = Slot();
    s.hostTimeout = 0;
    s.ioOptionC = 0;
    // The slot is forced to 8N1 only when it differs, and that 8N1 record is sent first; a failed
    // send ends the read before any pass-through.
    if (s.modbusDataBits != 1 || s.modbusParity != 0 || s.modbusStopBits != 0) {
        // This firmware speaks 8N1 only.
        s.modbusDataBits = 1;
        s.modbusParity = 0;
        s.modbusStopBits = 0;
        const uint8_t record[kShortRecord] = {
            static_cast<uint8_t>(s.modbusBaudCode), 1, 0,
            static_cast<uint8_t>(s.modbusMode),     0, static_cast<uint8_t>(s.modbusAddress)};
        if (Command(0x0D, kShortRecord, record, nullptr) != kResultOk)
            return kResultExchangeFailed;
    }

    // Routing switch and snoop are kept here, put back in the slot after the break, and then
    // written to the device.
    const int routing = s.routingSwitch;
    const uint8_t snoop = s.snoop;
    bool ok = StartPassThrough(kOverrideTimeout, s.modbusBaudCode, 1, kDeviceSide) == kResultOk;
    bool incompatible = false;
    if (ok) {
        IoRegisterClient client(GetPort(), GetClock(), Opener(), LinkSettingsOf(s));
        std::string text;
        int number = 0;
        ok = client.ReadRevision(text, number);
        if (ok) {
            s.ioRevision = text;
            s.ioRevisionNumber = number;
            // Revision 6 or later under micro revision 2 is reported as incompatible, but only
            // after the routing switch is rewritten. Revisions up to 4 have no extended I/O or
            // units. Others read the option word, whose b0 carries the units in bit 0.
            if (number >= 6 && microRevision < 2) {
                incompatible = true;
            } else if (number <= 4) {
                s.extendedIo = 0;
                s.factoryUnits = 0;
            } else {
                s.extendedIo = 1;
                uint8_t b0 = 0, b1 = 0;
                ok = client.ReadOptionWord(b0, b1);
                if (ok) {
                    s.ioOptionA = b1;
                    s.ioOptionB = b0;
                    s.factoryUnits = b0 & 1;
                }
            }
        }
        // The client hands the line back to the maintenance link here.
    }
    // The break ends the pass-through.
    GetPort().SendBreak(100);
    // The break is sent whether or not the pass-through started or the reads worked; a failure
    // then returns before the routing switch is rewritten.
    if (!ok)
        return kResultExchangeFailed;
    s.routingSwitch = routing;
    s.snoop = snoop;
    if (WriteRoutingSwitch() != kResultOk) {
        Messages().Tell(kRestoreRoutingText, MessageBoxes::Icon::Error);
        return kResultExchangeFailed;
    }
    return incompatible ? kResultIncompatible : kResultOk;
}

int CISMDevice::WriteIoClientSettings() {
    SFamilySlot& s = Slot();
    uint8_t* request = GetPort().GetRequestBuffer();
    std::memset(request, 0, MSP_Protocol::kMaxPayload);
    // The 6-byte core is filled before the boot-loader check, so the buffer holds it even when
    // nothing is sent.
    request[0] = static_cast<uint8_t>(s.modbusBaudCode);
    request[1] = static_cast<uint8_t>(s.modbusDataBits);
    request[2] = static_cast<uint8_t>(s.modbusParity);
    request[3] = static_cast<uint8_t>(s.modbusMode);
    request[4] = static_cast<uint8_t>(s.modbusStopBits);
    request[5] = static_cast<uint8_t>(s.modbusAddress);
    if (s.ioBootLoader)
        return kResultOk;  // the boot loader takes no settings

    size_t length = kShortRecord;
    // Revision 6 or later takes 11 bytes: option A with the units folded into bit 0, option B, the
    // timeout little-endian (300 goes as 0x2C, 0x01) and option C. Older firmware is sent 8N1
    // whatever the slot holds.
    if (IoClientTakesFullRecord()) {
        s.ioOptionA = static_cast<uint8_t>((s.ioOptionA & ~1) | (s.factoryUnits & 1));
        request[6] = s.ioOptionA;
        request[7] = s.ioOptionB;
        request[8] = static_cast<uint8_t>(s.hostTimeout & 0xFF);
        request[9] = static_cast<uint8_t>((s.hostTimeout >> 8) & 0xFF);
        request[10] = s.ioOptionC;
        length = kFullRecord;
    } else {
        request[1] = 1;
        request[2] = 0;
        request[4] = 0;
    }
    // Any refusal of the write is reported as kResultRefusedA0.
    if (Command(0x0D, static_cast<int>(length), request, nullptr) != kResultOk)
        return kResultRefusedA0;
    if (IoClientTakesFullRecord())
        return kResultOk;
    // For older firmware, revisions up to 4 drop units and extended I/O; revision 5 goes on to the
    // Modbus option write.
    if (s.ioRevisionNumber <= 4) {
        s.extendedIo = 0;
        s.factoryUnits = 0;
        return kResultOk;
    }
    return WriteOldIoClientOptions();
}

// Revision 5 keeps its units in the option word, written over Modbus.
int CISMDevice::WriteOldIoClientOptions() {
    SFamilySlot& s = Slot();
    bool ok = StartPassThrough(kOverrideTimeout, s.modbusBaudCode, 1, kDeviceSide) == kResultOk;
    if (ok) {
        IoRegisterClient client(GetPort(), GetClock(), Opener(), LinkSettingsOf(s));
        std::string text;
        int number = 0;
        ok = client.ReadRevision(text, number);
        if (ok) {
            s.ioRevision = text;
            s.ioRevisionNumber = number;
            // The revision is read again over Modbus. Only 5 gets the option write; any other
            // number clears extended I/O and units.
            if (number == 5) {
                s.extendedIo = 1;
                uint8_t b0 = 0, b1 = 0;
                ok = client.ReadOptionWord(b0, b1);
                if (ok) {
                    const uint8_t old0 = b0;
                    // Only bit 0 of b0 changes: 0x06 with English units becomes 0x07.
                    b0 = static_cast<uint8_t>((b0 & ~1) | (s.factoryUnits & 1));
                    s.ioOptionA = b1;
                    s.ioOptionB = b0;
                    ok = client.WriteOptionWord(b0, b1);
                    // The client may have taken the word and only its answer been lost: the
                    // word as read goes back.
                    if (!ok && old0 != b0)
                        client.WriteOptionWord(old0, b1);
                }
            } else {
                s.extendedIo = 0;
                s.factoryUnits = 0;
            }
        }
    }
    // The break ends the pass-through on every path, including a failed start.
    GetPort().SendBreak(100);
    return ok ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::WriteIoClientOption(uint8_t value) {
    // Status and settings are read again first, so the record sent is the device's current one
    // with option C replaced.
    int result = ReadStatus();
    if (result != kResultOk)
        return result;
    result = ReadIoClientSettings();
    if (result != kResultOk)
        return result;
    Slot().ioOptionC = value;
    return WriteIoClientSettings();
}

}  // namespace kestrune
