#pragma once

#include <array>
#include <string>
#include <vector>

#include "device/CISMDevice.h"
#include "device/UserInterface.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune {

// The System Config tab without its widgets: the four family pages (list index = family
// index) and which one is shown.
class SystemConfigTab {
public:
    SystemConfigTab();

    SystemConfigModel& Page(int familyIndex);
    SystemConfigModel& Shown() { return Page(current_); }
    int CurrentFamily() const { return current_; }
    // Shows the page of familyIndex (0 to 3) and sets the device's family index to it.
    void SelectFamilyPage(int familyIndex, DeviceRecord& record);

    // The user level of every page: restricted pages grey their routing controls, hide the
    // EEPROM write count and show their routing pictures on grey.
    void SetRestricted(bool restricted) { restricted_ = restricted; }
    bool IsRestricted() const { return restricted_; }
    // The routing picture the shown page shows now.
    int PictureNumber() const;

private:
    std::array<SystemConfigModel, 4> pages_;
    int current_ = 3;
    bool restricted_ = false;
};

// What the tab's device sequences talk through.
struct SystemConfigContext {
    CISMDevice& device;
    StatusLine& status;  // the tab's blue status line
    MessageBoxes& messages;
    StatusLine* radioStatus = nullptr;  // the Radio Config tab's line, when that tab has a window
    // Where the settings as read are kept before every write; empty keeps none.
    std::string backupFolder;
    // The backup kept before the last write; empty before any.
    std::string lastBackup = {};
};

// The device sequences of the System Config tab, each run as one job: they take the device,
// the status line and the message boxes, show every message themselves and return the device
// result code (0 success).
namespace sysconfig {

// Result of a write refused because a value on the page is invalid: nothing was sent.
inline constexpr int kResultInvalidEntries = kResultUnsound;
// Result of a write whose read-back differs from what was written.
inline constexpr int kResultReadBackDiffers = kResultUnsound;

// Start-up of the tab: every family page takes the record's values, the I/O client page warns
// of a coprocessor in its boot loader, and each page sends a 500 ms break on the maintenance
// port (when it is open) and waits 125 ms, as the pages do when they are created. The last page
// shown is family 4.
void InitPages(SystemConfigContext& c, SystemConfigTab& tab);
// The tab becomes the active tab: the page of the record's family is shown with the record's
// values; unwritten edits of the page shown before are dropped.
void ActivateTab(SystemConfigTab& tab, CISMDevice& device);
// The user picks another family page: the page shown may keep the user (unwritten edits,
// LeavePage); false then, and nothing changes.
bool SwitchFamilyPage(SystemConfigContext& c, SystemConfigTab& tab, int familyIndex);
// Reads the device's status and brings the tab to the device's family.
int CheckDevice(SystemConfigContext& c, SystemConfigTab& tab);
// The tab's Read button, the radio tab's Read and Connect's last step: the port, the family
// check, then the whole device and the radio into the page of the device's family.
int ReadTab(SystemConfigContext& c, SystemConfigTab& tab);
// One family page's read of the device and the radio.
int ReadPage(SystemConfigContext& c, SystemConfigModel& page);
// The tab's Write button: the port, then WritePage of the page shown.
int WriteTab(SystemConfigContext& c, SystemConfigTab& tab);
// One family page's write: the same device, valid values, a backup, the write, its read-back
// and on family 3 the radio's baud rate and parity mode.
int WritePage(SystemConfigContext& c, SystemConfigModel& page);
// The write of Copy Config (no family check or device verification first).
int CopyConfigWrite(SystemConfigContext& c, SystemConfigModel& page);
// The Cancel button: the device record's values back on the page; 1 when they are invalid.
int ResetValues(SystemConfigModel& page, CISMDevice& device, MessageBoxes* messages);
// Leaving the page: asks about unwritten edits. False keeps the page.
bool LeavePage(SystemConfigContext& c, SystemConfigModel& page);
// Family 3: carries the Modbus rate and character length over to the radio.
int RadioFollowUp(SystemConfigContext& c);
// Reads back what the write sent and compares it with the record; 0 when the device holds it.
int ReadBack(CISMDevice& device);

// The device's settings as read (the record's family slot and the maintenance rate): what a
// write that fails part-way puts back.
struct DeviceState {
    SFamilySlot slot;
    int maintBaudCode = 3;
};
DeviceState StateOf(const DeviceRecord& record);
// Writes the settings the record holds for its family (WriteDeviceConfig) and reads them back.
// When that fails and asRead is given, the device is put back as it was, as far as it still
// answers, and the record holds asRead again. 0 or the failure's code; no message.
int WriteSettings(CISMDevice& device, const DeviceState* asRead);
// Puts a state back into the record and, with a write, into the device: 0 or the write's code.
int RestoreSettings(CISMDevice& device, const DeviceState& state);
// A message followed by the lines of what is wrong.
std::string WithProblems(const std::string& text, const std::vector<std::string>& problems);

// Texts of the messages.
inline constexpr const char* kNotRespondingCheckCable =
    "The Kestrune Device Is Not Responding\n\nCheck maintenance cable connection:\n9 pin serial "
    "cable or VOXA cable.";
inline constexpr const char* kNotResponding = "The Kestrune Device Is Not Responding";
inline constexpr const char* kReadInProgressTab = "Read Kestrune Device in progress...";
inline constexpr const char* kReadInProgress = "Read Kestrune Device in progress....";
inline constexpr const char* kReadRadioInProgress = "Read Radio in progress....";
inline constexpr const char* kWriteInProgress = "Write Kestrune Device in progress....";
inline constexpr const char* kIncompatibleFirmware =
    "The MSP430 firmware is not compatible with the PIC firmware\r\n\r\nPlease download a newer "
    "version of the MSP430 firmware from\r\nthe \"Flash Loader\" tab\r\n";
inline constexpr const char* kPicNotResponding =
    "The PIC is not responding - Please try again\n"
    "\r\n"
    "- The Client program was not detected.\r\n"
    "- The Bootloader was not detected.\r\n"
    "- The Bootloader may be missing.\r\n"
    "\r\n"
    "If it continues to fail after a power-cycle\r\n"
    "then it may require factory re-programming.";
inline constexpr const char* kReadMismatch =
    "             ----- Product Family Mismatch -----\n\n"
    "Please press READ to read the Kestrune device information\n";
inline constexpr const char* kWriteMismatch =
    "----- Product Family Mismatch -----\n\n"
    "Please READ the Kestrune device first or\n"
    "connect to the appropriate Kestrune device.";
inline constexpr const char* kInvalidDeviceData =
    "WARNING:  Invalid Data Was Read From The Kestrune device";
inline constexpr const char* kReadDeviceCaption = "Read Values From the Kestrune device";
inline constexpr const char* kInvalidRadioData = "WARNING:  Invalid Data Was Read From The Radio";
inline constexpr const char* kRadioReadFailed = "The Radio read operation failed.";
inline constexpr const char* kReadRadioCaption = "Read Values From Radio";
inline constexpr const char* kMustReadFirst =
    "You must read the Kestrune device before writing to it.";
inline constexpr const char* kWriteCaption = "Write Values To Kestrune device";
inline constexpr const char* kDeviceNotResponding = "The Kestrune device is not responding.";
inline constexpr const char* kEntriesInvalid = "The data entry values are not valid.";
inline constexpr const char* kWriteFailed = "The WRITE To Kestrune Device Operation Failed";
inline constexpr const char* kCopyEntriesInvalid =
    "The System Config data entry values are not valid.";
inline constexpr const char* kCopyCaption = "Write to Kestrune Device";
inline constexpr const char* kRadioBaudFailed = "Error writing radio baud rate value";
inline constexpr const char* kRadioParityFailed = "Error writing radio parity mode value";
inline constexpr const char* kUnwrittenEdits =
    "You didn't write the data that you just edited.\n\nWould you like to write edited data now?";
// Beyond the tab's own texts: a write is not made when the settings as read cannot be kept.
// The status line's last word on a write whose read-back matched, and on a read.
inline constexpr const char* kWrittenVerified = "Written and verified";
inline constexpr const char* kReadComplete = "Read complete";
inline constexpr const char* kBackupFailed =
    "The settings read from the Kestrune device could not be saved as a backup, so nothing "
    "was written:\n";

}  // namespace sysconfig

}  // namespace kestrune
