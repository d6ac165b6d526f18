#pragma once

#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/UserInterface.h"
#include "sysconfig/FamilyTraits.h"
#include "sysconfig/NumericEdit.h"

namespace kestrune {

// The values one family page of the System Config tab holds while the user edits them (the
// page members), with the page's rules: moving values between the page and the device record,
// validation, the steps of the up-down controls, and on the wireless I/O client the rules that
// keep the Modbus character to the formats the product supports. No widget is involved: the
// view shows these values and hands every user action to the model.
class SystemConfigModel {
public:
    // The family the page serves, 0 to 3.
    explicit SystemConfigModel(int familyIndex);

    int FamilyIndex() const { return familyIndex_; }
    const FamilyTraits& Traits() const { return TraitsOf(familyIndex_); }

    // --- the page members; -1 means "no selection" ---
    int routing = -1;
    int portType = -1;  // 0 RS232, 1 RS422, 2 RS485
    int maintBaud = -1;
    int snoop = -1;
    int sleepTenths = 0;  // battery thresholds (families 2 to 4)
    int wakeTenths = 0;
    // Family 3: the Modbus interface, units and host timeout.
    int modbusBaud = -1;
    int dataBits = -1;            // 0 seven, 1 eight
    int parity = -1;              // 0 none, 1 even, 2 odd
    int stopBits = -1;            // 0 one, 1 two
    int modbusMode = -1;          // 0 ASCII, 1 FSRTU
    int units = -1;               // 0 Metric, 1 English
    ByteEditModel address;        // 0 to 255
    Uint16EditModel hostTimeout;  // 0 to 65535
    int parityBeforeDrop = 0;
    // Texts of the labels.
    std::string product, partNumber, revision;
    std::string ioLabel = "Wireless I/O Revision:";
    std::string ioRevision = "???";
    std::string eepromWrites;
    bool extendedIo = false;
    // The coprocessor's boot loader answered in place of its firmware (told by the form of its
    // reply, not by a revision text): it takes no settings.
    bool ioBootLoader = false;
    // The I/O client's firmware runs 8 data bits, no parity, one stop bit only (before revision
    // 6): the page offers no other character format.
    bool eightNoneOneOnly = false;

    // --- the page's virtual operations ---
    // Device record (the current family's slot) to the page.
    void ShowValues(const DeviceRecord& record);
    // The page to the device record. On family 3 the maintenance rate follows the Modbus rate.
    void StoreValues(DeviceRecord& record);
    // The record as it would be with the page's values stored: what the device holds after they
    // are written. The page and record are not changed.
    DeviceRecord Applied(const DeviceRecord& record) const;
    // True when a value on the page is invalid: one the device cannot take as it stands. The
    // record (the device as read: its family's firmware) is not changed. On family 3 a
    // coprocessor still in its boot loader is told to the user through messages (when given),
    // without making the page invalid.
    bool Validate(const DeviceRecord& record, MessageBoxes* messages) const;
    // One line per invalid value, naming the entry; empty when the page is valid.
    std::vector<std::string> Problems(const DeviceRecord& record) const;
    // The page's copy of the device record's values a failed write puts back.
    void SaveDeviceValues(const DeviceRecord& record);
    void RestoreDeviceValues(DeviceRecord& record) const;
    // True when the page holds values that differ from the device record's.
    bool IsEdited(const DeviceRecord& record) const;

    // --- texts and states the view shows ---
    static std::string VoltsText(int tenths);  // "%4.1f" of tenths / 10
    bool RoutingEnabled(bool restricted) const { return !restricted; }
    bool DataBitsEnabled() const { return modbusMode == 0 && !eightNoneOneOnly; }
    bool ParityEnabled() const { return dataBits == 0 && !eightNoneOneOnly; }
    bool UnitsEnabled() const { return extendedIo; }
    bool EepromWritesShown(bool restricted) const { return !restricted; }
    // A drop-down list with nothing (or nothing valid) selected shows a red background.
    static bool ListInvalid(int selection, int itemCount) {
        return selection < 0 || selection >= itemCount;
    }

    // --- the up-down controls; step > 0 is the upper arrow ---
    // "Select": the routing code plus step, held within the family's codes.
    void StepRouting(int step);
    // Sleep by step tenths; taken only when it stays above 0 and below wake.
    void StepSleep(int step);
    // Wake by step tenths; taken only when it stays at or above 0, above sleep and at most 17.4 V.
    void StepWake(int step);

    // --- the battery edits: volts typed with at most one decimal ("10.3") ---
    // The text stays as typed, so the edit keeps its caret; a number takes effect at once, and
    // a text that is no voltage leaves the page invalid (Problems names it) until it is mended,
    // stepped or read again.
    void TypeSleep(const std::string& text) { Type(sleepTyped_, sleepTenths, text); }
    void TypeWake(const std::string& text) { Type(wakeTyped_, wakeTenths, text); }
    std::string SleepText() const { return Shown(sleepTyped_, sleepTenths); }
    std::string WakeText() const { return Shown(wakeTyped_, wakeTenths); }
    bool SleepInvalid() const { return sleepTyped_.invalid; }
    bool WakeInvalid() const { return wakeTyped_.invalid; }
    // A voltage of digits with at most one decimal, in tenths; false for anything else.
    static bool ParseVolts(const std::string& text, int& tenths);
    // The keys the battery edits take: the numeric edits' and the decimal point.
    static bool IsVoltsKey(char c) { return IsNumericEditKey(c) || c == '.'; }

    // --- family 3: the Modbus character ---
    void ChooseMode(int mode);
    void ChooseDataBits(int bits);
    void OpenParityList() { parityBeforeDrop = parity; }
    void ChooseParity(int pick, MessageBoxes& messages);
    void ChooseStopBits(int pick, MessageBoxes& messages);

    // Texts shown by these rules.
    static constexpr const char* kTwoStopBitsText = "--- 2 stop bits is not supported ---\n";
    static constexpr const char* kEightBitParityText = "--- 8-bit parity is not supported ---\n";
    static constexpr const char* kSevenBitNoParityText =
        "--- 7-bit no parity is not supported ---\n";
    static constexpr const char* kBootLoaderWarning =
        "The PIC boot loader is currently executing - please try again \r\n"
        "or select the \"PIC Loader\" tab to download new firmware.    \r\n";
    static constexpr const char* kBatteryDefaultsText =
        "The Battery Voltage Limits Are Not Valid\r\nDefaults Values Will Be Used";
    static constexpr int kMaxWakeTenths = 174;
    // The device keeps each threshold in one byte of tenths: 25.5 V at most.
    static constexpr int kMaxThresholdTenths = 255;
    static constexpr int kDefaultSleepTenths = 105;
    static constexpr int kDefaultWakeTenths = 109;

    // Battery thresholds taken from a file: invalid ones are told and replaced by the defaults.
    void TakeBatteryFromFile(int sleep, int wake, MessageBoxes& messages);

private:
    struct Typed {
        bool active = false;  // the edit shows text, not the value
        bool invalid = false;
        std::string text;
    };
    static void Type(Typed& typed, int& tenths, const std::string& text);
    static std::string Shown(const Typed& typed, int tenths) {
        return typed.active ? typed.text : VoltsText(tenths);
    }
    Typed sleepTyped_, wakeTyped_;

    bool IsIoClient() const { return familyIndex_ == kIoClientFamily; }
    void EightBitRule();
    void SevenBitRule();
    // The values compared by IsEdited.
    bool SameAs(const SystemConfigModel& other) const;

    int familyIndex_;
    // The copy SaveDeviceValues keeps.
    struct Saved {
        int routingSwitch = 0, devicePortType = 0, maintBaudCode = 0, snoop = 0;
        int modbusBaudCode = 0, modbusDataBits = 0, modbusParity = 0, modbusMode = 0,
            modbusStopBits = 0, modbusAddress = 0;
    } saved_;
};

}  // namespace kestrune
