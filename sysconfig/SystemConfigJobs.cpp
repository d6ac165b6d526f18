#include "sysconfig/SystemConfigJobs.h"

#include <cctype>
#include <cstring>

#include "device/BaudCodes.h"
#include "sysconfig/RoutingPictures.h"
#include "sysconfig/SettingsBackup.h"

namespace kestrune {

SystemConfigTab::SystemConfigTab()
    : pages_{SystemConfigModel(0), SystemConfigModel(1), SystemConfigModel(2),
             SystemConfigModel(3)} {}

SystemConfigModel& SystemConfigTab::Page(int familyIndex) {
    return pages_[static_cast<size_t>(familyIndex >= 0 && familyIndex <= 3 ? familyIndex : 0)];
}

void SystemConfigTab::SelectFamilyPage(int familyIndex, DeviceRecord& record) {
    if (familyIndex < 0 || familyIndex > 3)
        return;
    current_ = familyIndex;
    record.SetFamilyIndex(familyIndex);
}

int SystemConfigTab::PictureNumber() const {
    const SystemConfigModel& page = pages_[static_cast<size_t>(current_)];
    return RoutingPictureNumber(current_, page.routing, restricted_);
}

namespace sysconfig {

namespace {

using Buttons = MessageBoxes::Buttons;
using Icon = MessageBoxes::Icon;

void Tell(SystemConfigContext& c, const std::string& text, Icon icon = Icon::Warning,
          const char* caption = nullptr) {
    c.messages.Show(text, caption ? caption : c.messages.Caption(), Buttons::Ok, icon);
}

// Progress on this tab's line and, when it has a window, on the radio tab's.
void Progress(SystemConfigContext& c, const std::string& text) {
    c.status.SetStatus(text);
    if (c.radioStatus)
        c.radioStatus->SetStatus(text);
}

bool PortReady(SystemConfigContext& c) {
    MSP_Comm& port = c.device.GetPort();
    if (port.IsOpen() || port.Open(false) == 0)
        return true;
    Tell(c, port.CannotOpenText(), Icon::Error);
    return false;
}

// The main window's "Connected on %s at %d baud" line, after the rate may have changed.
void RefreshConnection(SystemConfigContext& c) {
    MSP_Comm& port = c.device.GetPort();
    c.device.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
}

// A failed write: the page's copy of the device values goes back into the record and onto the
// page.
void PutBack(SystemConfigContext& c, SystemConfigModel& page) {
    page.RestoreDeviceValues(c.device);
    page.ShowValues(c.device);
}

bool KeepBackup(SystemConfigContext& c) {
    if (c.backupFolder.empty())
        return true;
    std::string path, error;
    if (SettingsBackup(c.backupFolder).Keep(c.device, path, error)) {
        c.lastBackup = path;
        return true;
    }
    Tell(c, kBackupFailed + error, Icon::Error, kWriteCaption);
    return false;
}

// Whether the device answers a ping at the port's rate, at the rate of oldCode or at that of
// newCode (the port is opened again, so a connection that went away is tried once more).
bool Reachable(CISMDevice& device, int oldCode, int newCode) {
    // A device that took a rate step whose answer was lost switches shortly after it.
    device.GetClock().SleepMs(kSwitchSettleMs);
    device.GetPort().Close();
    return device.TryBaudRate(device.GetPort().GetBaudRate()) == kResultOk ||
           device.TryBaudRate(BaudCodeToRate(oldCode)) == kResultOk ||
           (newCode != oldCode && device.TryBaudRate(BaudCodeToRate(newCode)) == kResultOk);
}

// The write itself, its read-back and on failure the message and the device values back on the
// page.
int WriteAndCheck(SystemConfigContext& c, SystemConfigModel& page, const DeviceState* asRead) {
    const int result = WriteSettings(c.device, asRead);
    if (result == kResultOk)
        return result;
    c.status.SetStatus("");
    Tell(c, kWriteFailed, Icon::Error);
    PutBack(c, page);
    RefreshConnection(c);
    return result;
}

// "The data entry values are not valid." and what is wrong, when the page is invalid.
bool RefusedAsInvalid(SystemConfigContext& c, const SystemConfigModel& page, const char* text,
                      const char* caption) {
    if (!page.Validate(c.device, &c.messages))
        return false;
    Tell(c, WithProblems(text, page.Problems(c.device)), Icon::Warning, caption);
    return true;
}

int CheckFamilyMatch(SystemConfigContext& c, SystemConfigModel& page) {
    const int result = c.device.ReadStatus();
    if (result != kResultOk) {
        Tell(c, kNotResponding, Icon::Error);
        return result;
    }
    if (c.device.GetFamilyIndex() != page.FamilyIndex()) {
        c.device.SetFamilyIndex(page.FamilyIndex());
        Tell(c, kWriteMismatch);
        return kResultExchangeFailed;
    }
    return kResultOk;
}

// A message followed by what did not answer.
std::string WithReason(const char* text, const CISMDevice& device) {
    const std::string reason = device.FailedRequestText();
    return reason.empty() ? std::string(text) : std::string(text) + "\n\n" + reason;
}

bool SilentIoClient(const CISMDevice& device) {
    const auto& failed = device.LastFailedRequest();
    return failed && failed->code == 0x0C;
}

bool IsDigit(uint8_t c) {
    return std::isdigit(c) != 0;
}

}  // namespace

std::string WithProblems(const std::string& text, const std::vector<std::string>& problems) {
    std::string message = text;
    for (size_t i = 0; i < problems.size(); ++i)
        message += (i == 0 ? "\n\n" : "\n") + problems[i];
    return message;
}

DeviceState StateOf(const DeviceRecord& record) {
    return DeviceState{record.Slot(), record.GetMaintBaudCode()};
}

namespace {

// Writes state back to a device just reached; on failure the record keeps the rate the link
// last reached it at.
int WriteBack(CISMDevice& device, const DeviceState& state) {
    const int maintCode = device.GetMaintBaudCode();
    device.Slot() = state.slot;
    device.SetMaintBaudCode(state.maintBaudCode);
    const int result = device.WriteDeviceConfig();
    if (result != kResultOk)
        device.SetMaintBaudCode(maintCode);  // the rate the link last reached it at
    return result;
}

}  // namespace

int RestoreSettings(CISMDevice& device, const DeviceState& state) {
    // The device is reached first, once it has had time to take a rate step whose answer was
    // lost: the search for it sets the record's rate, which must not replace the one put back.
    device.GetClock().SleepMs(kSwitchSettleMs);
    if (device.Ping(3) != kResultOk)
        device.SearchBaudRate();
    return WriteBack(device, state);
}

int WriteSettings(CISMDevice& device, const DeviceState* asRead) {
    int result = device.WriteDeviceConfig();
    if (result == kResultOk)
        result = ReadBack(device);
    if (result == kResultOk || !asRead)
        return result;
    // The device may have taken part of the write even when an answer was lost: it is put
    // back whenever it still answers, at the rate the write left it at or at its old one. One
    // that answers no ping at either rate is not searched for a second time.
    const bool answering =
        result == kResultUnsound || result == kResultRefusedA0 || result == kResultRefused70;
    if (answering) {
        RestoreSettings(device, *asRead);
    } else if (Reachable(device, asRead->maintBaudCode, device.GetMaintBaudCode())) {
        WriteBack(device, *asRead);  // just found, after the switch time
    } else {
        // Out of reach: the record keeps what was read from the device, not the edits.
        const int maintCode = device.GetMaintBaudCode();
        device.Slot() = asRead->slot;
        device.SetMaintBaudCode(maintCode);
    }
    return result;
}

void InitPages(SystemConfigContext& c, SystemConfigTab& tab) {
    for (int family = 0; family < 4; ++family) {
        SystemConfigModel& page = tab.Page(family);
        c.device.SetFamilyIndex(family);
        page.ShowValues(c.device);
        if (family == kIoClientFamily)
            page.Validate(c.device, &c.messages);
        if (c.device.GetPort().IsOpen()) {
            c.device.GetPort().SendBreak(500);
            c.device.GetClock().SleepMs(125);
        }
    }
    tab.SelectFamilyPage(3, c.device);
}

void ActivateTab(SystemConfigTab& tab, CISMDevice& device) {
    const int family = device.GetFamilyIndex();
    if (family != tab.CurrentFamily())
        device.SetFamilyIndex(tab.CurrentFamily());
    ResetValues(tab.Shown(), device, nullptr);
    tab.SelectFamilyPage(family, device);
    tab.Shown().ShowValues(device);
}

bool SwitchFamilyPage(SystemConfigContext& c, SystemConfigTab& tab, int familyIndex) {
    if (familyIndex < 0 || familyIndex > 3)
        return false;
    c.device.SetFamilyIndex(tab.CurrentFamily());
    if (!LeavePage(c, tab.Shown()))
        return false;
    tab.SelectFamilyPage(familyIndex, c.device);
    tab.Shown().ShowValues(c.device);
    return true;
}

int CheckDevice(SystemConfigContext& c, SystemConfigTab& tab) {
    const int result = c.device.ReadStatus();
    if (result != kResultOk) {
        Tell(c, WithReason(kNotRespondingCheckCable, c.device), Icon::Error);
        return result;
    }
    const int deviceFamily = c.device.GetFamilyIndex();
    if (deviceFamily != tab.CurrentFamily()) {
        c.device.SetFamilyIndex(tab.CurrentFamily());
        ResetValues(tab.Shown(), c.device, nullptr);
        tab.SelectFamilyPage(deviceFamily, c.device);
        tab.Shown().ShowValues(c.device);
    }
    return kResultOk;
}

int ReadTab(SystemConfigContext& c, SystemConfigTab& tab) {
    if (!PortReady(c))
        return kResultNoPing;
    c.status.SetStatus(kReadInProgressTab);
    const int check = CheckDevice(c, tab);
    c.status.SetStatus("");
    if (check != kResultOk)
        return check;  // the check has told the user
    const int result = ReadPage(c, tab.Shown());
    if (result == kResultOk)
        c.status.SetStatus(kReadComplete);
    return result;
}

int ReadPage(SystemConfigContext& c, SystemConfigModel& page) {
    Progress(c, kReadInProgress);
    int result = c.device.ReadDeviceInfo();
    Progress(c, "");
    bool quietRadio = false;
    if (result == kResultIncompatible) {
        Tell(c, kIncompatibleFirmware, Icon::Error);
        result = kResultOk;
        quietRadio = true;
    } else if (result == kResultNoReply && SilentIoClient(c.device)) {
        // The I/O client's settings alone went unanswered: the coprocessor is the part to
        // look at, and this one message says so.
        Tell(c, kPicNotResponding, Icon::Error);
        return result;
    }
    if (c.device.GetFamilyIndex() != page.FamilyIndex()) {
        Tell(c, kReadMismatch);
        return 5;
    }
    if (result != kResultOk) {
        Tell(c, WithReason(kNotResponding, c.device), Icon::Error);
        return result;
    }
    page.ShowValues(c.device);
    if (page.Validate(c.device, &c.messages))
        Tell(c, kInvalidDeviceData, Icon::Warning, kReadDeviceCaption);
    Progress(c, kReadRadioInProgress);
    result = c.device.ReadRadioImage();
    Progress(c, "");
    if (result == kResultUnsound && !quietRadio)
        Tell(c, kInvalidRadioData, Icon::Warning, kReadRadioCaption);
    else if (result != kResultOk)
        Tell(c, kRadioReadFailed, Icon::Error, kReadRadioCaption);
    return result;
}

int WriteTab(SystemConfigContext& c, SystemConfigTab& tab) {
    if (!PortReady(c))
        return kResultNoPing;
    return WritePage(c, tab.Shown());
}

int WritePage(SystemConfigContext& c, SystemConfigModel& page) {
    c.status.SetStatus(kWriteInProgress);
    int result = CheckFamilyMatch(c, page);
    if (result != kResultOk) {
        c.status.SetStatus("");
        return result;
    }
    // Every value is checked before anything else is sent: a refused page leaves the record as
    // the device holds it, and the page keeps the user's entries to correct.
    if (RefusedAsInvalid(c, page, kEntriesInvalid, kWriteCaption)) {
        c.status.SetStatus("");
        return kResultInvalidEntries;
    }
    page.SaveDeviceValues(c.device);
    result = c.device.VerifySameDevice(false);
    if (result == kResultNotSameDevice) {
        c.status.SetStatus("");
        Tell(c, kMustReadFirst, Icon::Warning, kWriteCaption);
        PutBack(c, page);
        return result;
    }
    if (result != kResultOk && result != kResultUnsound) {
        c.status.SetStatus("");
        Tell(c, kDeviceNotResponding, Icon::Error, kWriteCaption);
        PutBack(c, page);
        return result;
    }
    // The record now holds the device's settings as read: keep them before anything changes.
    if (!KeepBackup(c)) {
        c.status.SetStatus("");
        return kResultExchangeFailed;
    }
    const DeviceState asRead = StateOf(c.device);
    page.StoreValues(c.device);
    result = WriteAndCheck(c, page, &asRead);
    c.status.SetStatus("");
    if (result != kResultOk)
        return result;
    RefreshConnection(c);
    result = RadioFollowUp(c);
    if (result != kResultOk) {
        // The radio keeps its rate and parity mode: the settings go back too, so that the
        // Modbus side and the radio still agree.
        RestoreSettings(c.device, asRead);
        page.ShowValues(c.device);
        RefreshConnection(c);
        return result;
    }
    c.status.SetStatus(kWrittenVerified);
    return result;
}

int CopyConfigWrite(SystemConfigContext& c, SystemConfigModel& page) {
    // The copy a failure puts back is taken first, so that an early refusal never puts back
    // the values of an earlier write.
    page.SaveDeviceValues(c.device);
    if (RefusedAsInvalid(c, page, kCopyEntriesInvalid, kCopyCaption)) {
        PutBack(c, page);
        return kResultInvalidEntries;
    }
    if (!KeepBackup(c))
        return kResultExchangeFailed;
    page.StoreValues(c.device);
    const int result = WriteAndCheck(c, page, nullptr);
    if (result != kResultOk)
        return result;
    RefreshConnection(c);
    return RadioFollowUp(c);
}

int ResetValues(SystemConfigModel& page, CISMDevice& device, MessageBoxes* messages) {
    page.ShowValues(device);
    return page.Validate(device, messages) ? 1 : 0;
}

bool LeavePage(SystemConfigContext& c, SystemConfigModel& page) {
    if (!page.IsEdited(c.device))
        return true;
    switch (c.messages.Show(kUnwrittenEdits, c.messages.Caption(), Buttons::YesNoCancel,
                            Icon::Warning)) {
        case MessageBoxes::Answer::Yes:
            WritePage(c, page);
            return false;
        case MessageBoxes::Answer::No:
            ResetValues(page, c.device, nullptr);
            return true;
        default:
            return false;
    }
}

int RadioFollowUp(SystemConfigContext& c) {
    CISMDevice& d = c.device;
    if (d.GetFamilyIndex() != kIoClientFamily)
        return kResultOk;
    constexpr size_t kBaudOffset = 0x42;
    constexpr size_t kParityModeOffset = 0x6F;
    int result = kResultOk;

    // A failure leaves the radio as it was: a rate written before the parity mode failed is
    // written back.
    const RadioBytes original = d.RadioImageBytes();
    bool baudWritten = false;
    uint8_t baud = d.ModbusBaudToRadioByte();
    if (baud == 0)
        baud = 0xE8;  // 9600
    if (baud != d.RadioImageBytes()[kBaudOffset]) {
        RadioBytes before, image;
        d.GetRadioImage(before);
        image = before;
        image[kBaudOffset] = baud;
        d.MergeRadioImage(image);
        result = d.WriteRadioBaudRate();
        if (result != kResultOk) {
            // The radio may have taken the byte before its answer was lost.
            d.SetRadioImage(before);
            d.WriteRadioBaudRate();
            Tell(c, kRadioBaudFailed, Icon::Error);
            return result;
        }
        baudWritten = true;
    }
    const uint8_t parityMode = d.ModbusCharBits() == 9 ? 0xFF : 0xE3;
    if (parityMode != d.RadioImageBytes()[kParityModeOffset]) {
        RadioBytes before, image;
        d.GetRadioImage(before);
        image = before;
        image[kParityModeOffset] = parityMode;
        d.MergeRadioImage(image);
        result = d.WriteRadioParityMode();
        if (result != kResultOk) {
            // The radio may have taken the byte before its answer was lost.
            d.SetRadioImage(original);
            d.WriteRadioParityMode();
            if (baudWritten)
                d.WriteRadioBaudRate();
            Tell(c, kRadioParityFailed, Icon::Error);
        }
    }
    return result;
}

int ReadBack(CISMDevice& d) {
    const int routing = d.GetRoutingSwitch();
    if (routing == 4 || routing == 5)
        return kResultOk;  // the device now passes the maintenance line through: nothing to ask
    const int maintCode = d.GetMaintBaudCode();
    MSP_Comm& port = d.GetPort();
    const uint8_t* reply = port.GetReplyBuffer();
    // Plain reads: the record's read operations would change the device (reading the routing
    // switch turns snoop on) or the record.
    auto query = [&](uint8_t code, size_t minLength) -> int {
        const int result = d.Command(code, 0, nullptr, port.GetReplyBuffer());
        if (result != kResultOk)
            return result;
        return port.GetReceivedLength() >= minLength ? kResultOk : kResultUnsound;
    };
    int result = query(0x02, 1);
    if (result != kResultOk)
        return result;
    if (d.GetMaintBaudCode() != maintCode)
        return kResultReadBackDiffers;  // the device answered at another rate
    if ((reply[0] & 0xEF) != routing || ((reply[0] >> 4) & 1) != d.GetSnoop())
        return kResultReadBackDiffers;
    if (d.GetFamilyIndex() == 0) {
        if ((result = query(0x07, 1)) != kResultOk)
            return result;
        if (reply[0] != d.GetDevicePortType())
            return kResultReadBackDiffers;
    }
    if ((result = query(0x0E, 2)) != kResultOk)
        return result;
    if (reply[0] != d.GetBatterySleep() || reply[1] != d.GetBatteryWake())
        return kResultReadBackDiffers;
    if (d.GetFamilyIndex() != kIoClientFamily)
        return kResultOk;
    if (d.IsIoBootLoaderRunning())
        return kResultOk;  // the coprocessor's boot loader takes no settings
    if ((result = query(0x0C, 6)) != kResultOk)
        return result;
    if (std::memcmp(reply, "773061", 6) == 0)
        return kResultOk;  // a coprocessor that reports only its identity
    const SFamilySlot& s = d.Slot();
    // Compared with what was sent: firmware before revision 6 is sent 8N1 whatever the record
    // holds.
    const bool full = d.IoClientTakesFullRecord();
    const int written[6] = {
        s.modbusBaudCode, full ? s.modbusDataBits : 1, full ? s.modbusParity : 0,
        s.modbusMode,     full ? s.modbusStopBits : 0, s.modbusAddress};
    for (size_t i = 0; i < 6; ++i)
        if (reply[i] != written[i])
            return kResultReadBackDiffers;
    const bool fullRecord = port.GetReceivedLength() >= 131 && IsDigit(reply[128]) &&
                            IsDigit(reply[129]) && IsDigit(reply[130]);
    if (fullRecord && full) {
        const int timeout = reply[8] | (reply[9] << 8);
        if (timeout != d.GetHostTimeout() || (reply[6] & 1) != (d.GetFactoryUnits() & 1))
            return kResultReadBackDiffers;
    }
    return kResultOk;
}

}  // namespace sysconfig

}  // namespace kestrune
