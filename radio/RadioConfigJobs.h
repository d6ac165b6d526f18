#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "device/CISMDevice.h"
#include "radio/RadioBackups.h"
#include "radio/RadioConfigForm.h"
#include "radio/SystemSettingsPart.h"

namespace kestrune::radio {

// Result codes of the jobs beyond the device's own (link/ResultCodes.h).
enum RadioJobResult : int {
    kJobInvalidEntries = 1,  // the form's values are not valid: nothing was sent
    kJobPortClosed = 99,     // the port could not be opened
    kJobFileRefused = 20,    // the file could not be read or is not a radio configuration
    kJobFileNotWritten = 21,
    kJobBackupFailed = 22,  // the radio's configuration could not be kept: nothing was written
};

// Messages of the radio tab.
namespace text {
inline constexpr const char* kWriteCaption = "Write Values To Radio";
inline constexpr const char* kReadCaption = "Read Values From Radio";
inline constexpr const char* kSaveCaption = "Save Radio Config Values";
inline constexpr const char* kLoadCaption = "Load Radio Config Values";
inline constexpr const char* kMustReadRadio = "You must read the radio before writing to it.";
inline constexpr const char* kMustReadDevice =
    "You must read the Kestrune device before writing to it.";
inline constexpr const char* kInvalidEntries = "The data entry values are not valid.";
inline constexpr const char* kInvalidRadioEntries =
    "The Radio Config data entry values are not valid.";
inline constexpr const char* kWriteFailed = "The write operation failed.";
inline constexpr const char* kRadioDataInvalid = "The radio configuration data is not valid.";
inline constexpr const char* kNotConfigFile = "This is not a valid radio configuration file.";
inline constexpr const char* kModbusFollowFailed =
    "Error changing modbus baud rate to match radio baud rate";
inline constexpr const char* kBothFollowFailed =
    "Error changing modbus & maint. port baud rates to match radio baud rate";
inline constexpr const char* kBackupNote =
    "The radio's configuration as read before the write is "
    "kept in:\n";
inline constexpr const char* kSystemWriteFailed = "Error writing new system config data";
// Beyond the tab's own texts.
inline constexpr const char* kLoadedSystemInvalid = "The system settings loaded from the file:";
inline constexpr const char* kReplaceFile = " already exists.\nDo you want to replace it?";
inline constexpr const char* kReadingDevice = "Reading the device and its radio...";
inline constexpr const char* kSavedTo = "Saved to ";
inline constexpr const char* kLoadedFrom = "Loaded from ";
inline constexpr const char* kLoadedNotWritten = " (not written yet)";
inline constexpr const char* kSystemNotRestored =
    "The system settings written before the radio could not be put back either.";
}  // namespace text

// The System Config side's check and read as the device record alone does them, for use until
// that side is attached, and by the command-line tool.
class DeviceOnlySystemRead final : public SystemDeviceRead {
public:
    DeviceOnlySystemRead(CISMDevice& device, StatusLine& status, MessageBoxes& messages)
        : device_(device), status_(status), messages_(messages) {}
    int CheckDevice() override;
    int ReadDevice() override;

private:
    CISMDevice& device_;
    StatusLine& status_;
    MessageBoxes& messages_;
};

// What leaving the tab asks for, after its questions.
enum class LeaveAction {
    Leave,         // nothing pending, or the user chose to drop it
    Stay,          // cancelled
    WriteAndStay,  // run WriteToRadio, stay on the tab
    ReadAndLeave,  // run ReadFromDevice (the loaded system settings were dropped), then leave
};

// The sequences of the radio tab over the device record, its cached radio image and the form.
// Each runs on the job runner's worker and reports through the StatusLine (the tab's blue line)
// and MessageBoxes it is given. Before any write to the radio the image as read from it is kept
// as a backup; after the write the radio is read back and compared.
class RadioConfigJobs {
public:
    RadioConfigJobs(CISMDevice& device, RadioConfigForm& form, SystemSettingsPart& system,
                    RadioBackups backups);

    // Read: the device's check and full read, then the form shows the new image.
    int ReadFromDevice(StatusLine& status, MessageBoxes& messages);
    // Write: the form's edits to the radio, after the system settings loaded from a file (when
    // they change anything), with the carry-over of the radio's baud rate on the I/O client.
    // Every value is checked before the first write, the device and the radio must be the ones
    // that were read, what they held is kept as a backup, and a write that fails part-way puts
    // both back as they were.
    int WriteToRadio(StatusLine& status, MessageBoxes& messages);
    // The radio half of the main sheet's Copy Config: true on success.
    bool WriteEditsToRadio(StatusLine& status, MessageBoxes& messages);
    // Save's first step, before a file name is asked for: true (after the message) when the
    // form's values are not valid.
    bool SaveRefused(MessageBoxes& messages);
    // Save: the edited values (merged by the radio version's rules) and the system text. An
    // existing file is replaced only when the user says so (askBeforeReplacing; a caller that
    // asked already passes false); a refused replacement leaves it as it was. A status line,
    // when given, says where the file went.
    int SaveConfigFile(const std::filesystem::path& path, MessageBoxes& messages,
                       bool askBeforeReplacing = true, StatusLine* status = nullptr);
    // Load: the file's radio part as edits on the form, its system part as edits of the System
    // Config page (not yet in the device record). A status line, when given, says where they
    // came from.
    int LoadConfigFile(const std::filesystem::path& path, MessageBoxes& messages,
                       StatusLine* status = nullptr);
    // The questions when the user leaves the tab. No to the radio question resets the form; No
    // to the system question drops the loaded settings.
    LeaveAction AskBeforeLeaving(MessageBoxes& messages);

    bool SysConfigLoaded() const { return sysConfigLoaded_; }
    const std::string& LastFile() const { return lastFile_; }
    // The backup kept before the last write attempt; empty before any.
    const std::filesystem::path& LastBackup() const { return lastBackup_; }

    // Replaces the device-only check and read by the System Config side's (not owned).
    void SetSystemRead(SystemDeviceRead* read) { systemRead_ = read; }
    // The wall clock that names backups (tests set a fixed one).
    void SetWallClock(std::function<std::chrono::system_clock::time_point()> clock) {
        wallClock_ = std::move(clock);
    }

private:
    bool OpenPort(MessageBoxes& messages);
    // Keeps image with the system settings the device record holds (the device's, as read) as
    // a backup; false with the message shown when it cannot.
    bool KeepBackup(const RadioBytes& image, MessageBoxes& messages, const char* caption);
    // Writes the cached image and reads it back. 0; 1 when the device would refuse the image
    // (nothing sent); the write's or read-back's code; 4 when the radio holds something else
    // than was written.
    int WriteAndReadBack(StatusLine& status);
    // After a failed write: the radio gets the image it held back, and so does the cache.
    void PutRadioBack(const RadioBytes& asRead);
    // The loaded system settings (page) written when they change what the device holds:
    // nothing sent otherwise. written tells whether they were.
    int WriteLoadedSystem(SystemConfigModel& page, StatusLine& status, bool& written);
    // Loaded system settings are written or dropped: the page and the radio rules go back to
    // the device record's values.
    void EndLoadedSystem();
    // On the I/O client after a radio write: the Modbus rate (and the maintenance rate, when
    // it differs) follow the radio's rate. 0, or the write's code with its message in failure.
    int ModbusFollowsRadio(const char*& failure);
    std::string FailureText(const char* what, int result) const;
    void RememberFile(const std::filesystem::path& path);

    CISMDevice& device_;
    RadioConfigForm& form_;
    SystemSettingsPart& system_;
    RadioBackups backups_;
    SystemDeviceRead* systemRead_ = nullptr;
    std::function<std::chrono::system_clock::time_point()> wallClock_;
    bool sysConfigLoaded_ = false;
    std::string lastFile_;
    std::filesystem::path lastBackup_;
};

}  // namespace kestrune::radio
