#include "radio/RadioConfigJobs.h"

#include "device/BaudCodes.h"
#include "link/transport/RegularFile.h"
#include "radio/ConfigurationCheck.h"
#include "radio/RadioConfigFile.h"
#include "sysconfig/SettingsListing.h"
#include "sysconfig/SettingsText.h"
#include "sysconfig/SystemConfigJobs.h"

namespace kestrune::radio {

namespace {

using Buttons = MessageBoxes::Buttons;
using Icon = MessageBoxes::Icon;
using Answer = MessageBoxes::Answer;

constexpr const char* kReadInProgress = "Read Kestrune Device in progress....";
constexpr const char* kNotResponding = "The Kestrune Device Is Not Responding";
constexpr uint32_t kRadioBusyWaitMs = 3200;
constexpr uint32_t kRadioBusyStepMs = 100;

void Say(MessageBoxes& messages, const std::string& text, const std::string& caption,
         Icon icon = Icon::Warning) {
    messages.Show(text, caption, Buttons::Ok, icon);
}

}  // namespace

// --- the device's check and read, as the System Config side does them ---

int DeviceOnlySystemRead::CheckDevice() {
    const int result = device_.ReadStatus();
    if (result != kResultOk)
        Say(messages_,
            std::string(kNotResponding) +
                "\n\nCheck maintenance cable connection:\n9 pin serial cable or VOXA cable.",
            messages_.Caption());
    return result;
}

int DeviceOnlySystemRead::ReadDevice() {
    status_.SetStatus(kReadInProgress);
    int result = device_.ReadDeviceInfo();
    status_.SetStatus("");
    bool quiet = false;
    if (result == kResultIncompatible) {
        Say(messages_,
            "The MSP430 firmware is not compatible with the PIC firmware\r\n\r\nPlease download a "
            "newer version of the MSP430 firmware from\r\nthe \"Flash Loader\" tab\r\n",
            messages_.Caption(), Icon::Error);
        result = kResultOk;
        quiet = true;
    } else if (result == kResultNoReply) {
        Say(messages_,
            "The PIC is not responding - Please try again\n\r\n- The Client program was not "
            "detected.\r\n- The Bootloader was not detected.\r\n- The Bootloader may be "
            "missing.\r\n\r\nIf it continues to fail after a power-cycle\r\nthen it may require "
            "factory re-programming.",
            messages_.Caption(), Icon::Error);
    }
    if (result != kResultOk) {
        Say(messages_, kNotResponding, messages_.Caption());
        return result;
    }
    status_.SetStatus("Read Radio in progress....");
    const int radio = device_.ReadRadioImage();
    status_.SetStatus("");
    if (radio == kResultUnsound && !quiet)
        Say(messages_, "WARNING:  Invalid Data Was Read From The Radio", text::kReadCaption);
    else if (radio != kResultOk)
        Say(messages_, "The Radio read operation failed.", text::kReadCaption);
    return radio;
}

// --- the radio tab's sequences ---

RadioConfigJobs::RadioConfigJobs(CISMDevice& device, RadioConfigForm& form,
                                 SystemSettingsPart& system, RadioBackups backups)
    : device_(device), form_(form), system_(system), backups_(std::move(backups)), wallClock_([] {
          return std::chrono::system_clock::now();
      }) {}

bool RadioConfigJobs::OpenPort(MessageBoxes& messages) {
    MSP_Comm& port = device_.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (port.IsOpen())
        return true;
    Say(messages, port.CannotOpenText(), messages.Caption());
    return false;
}

int RadioConfigJobs::ReadFromDevice(StatusLine& status, MessageBoxes& messages) {
    if (!OpenPort(messages))
        return kJobPortClosed;
    DeviceOnlySystemRead own(device_, status, messages);
    SystemDeviceRead& read = systemRead_ ? *systemRead_ : own;
    status.SetStatus(kReadInProgress);
    int result = read.CheckDevice();
    if (result != kResultOk) {
        status.SetStatus("");
        return result;
    }
    // The line says what runs until the read has ended: the device's settings, then its radio.
    status.SetStatus(text::kReadingDevice);
    result = read.ReadDevice();
    if (result == kResultOk || result == kResultUnsound) {
        // Everything shown is the device's now: settings loaded before are gone.
        EndLoadedSystem();
        form_.ShowImage();
        form_.RefreshControls();
    }
    status.SetStatus(result == kResultOk ? sysconfig::kReadComplete : "");
    return result;
}

void RadioConfigJobs::EndLoadedSystem() {
    sysConfigLoaded_ = false;
    form_.SetModbusCharBits(std::nullopt);
    system_.Page().ShowValues(device_);
    system_.PageChanged();
}

bool RadioConfigJobs::KeepBackup(const RadioBytes& image, MessageBoxes& messages,
                                 const char* caption) {
    std::string error;
    // The system settings as the device holds them (the record, as verified before the write),
    // not the page's edits or loaded values.
    auto path = backups_.Keep(image, FormatSystemSettings(device_), wallClock_(), error);
    if (!path) {
        Say(messages,
            "The radio's configuration could not be backed up before the write, so nothing was "
            "written.\n\n" +
                error,
            caption);
        return false;
    }
    lastBackup_ = *path;
    return true;
}

void RadioConfigJobs::PutRadioBack(const RadioBytes& asRead) {
    // The radio may hold some or all of the new image (an answer lost after it took it): what
    // it held goes back; the backup stays for the case that this fails too.
    device_.SetRadioImage(asRead);
    device_.WriteRadioImage();
}

int RadioConfigJobs::WriteAndReadBack(StatusLine& status) {
    const RadioBytes written = device_.RadioImageBytes();
    status.SetStatus("Write Radio in progress...");
    const int result = device_.WriteRadioImage();
    if (result != kResultOk)
        return result;
    status.SetStatus("Verifying the radio write...");
    // The radio is busy for a while after a write. The read waits for it in one long step, so
    // wait here in short ones first; the read's own wait then finds it ready.
    for (uint32_t waited = 0; waited < kRadioBusyWaitMs; waited += kRadioBusyStepMs) {
        if (device_.WaitRadioReady(kRadioBusyStepMs) != kResultNoBaudRate)
            break;
    }
    const int readBack = device_.ReadRadioImage();
    if (readBack != kResultOk && readBack != kResultUnsound)
        return readBack;
    return device_.RadioImageBytes() == written ? kResultOk : kResultRadioDiffers;
}

int RadioConfigJobs::WriteLoadedSystem(SystemConfigModel& page, StatusLine& status, bool& written) {
    written = false;
    if (DescribeChanges(device_, page.Applied(device_)).empty())
        return kResultOk;  // the device holds these settings already: nothing to send
    const sysconfig::DeviceState asRead = sysconfig::StateOf(device_);
    status.SetStatus(sysconfig::kWriteInProgress);
    page.StoreValues(device_);
    const int result = sysconfig::WriteSettings(device_, &asRead);
    status.SetStatus("");
    written = result == kResultOk;
    // The main window's "Connected on" line follows a changed maintenance rate.
    MSP_Comm& port = device_.GetPort();
    device_.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
    return result;
}

std::string RadioConfigJobs::FailureText(const char* what, int result) const {
    std::string message = what;
    // An image the device refused before sending (1) never reached the radio.
    if (result != kResultUnsound && !lastBackup_.empty())
        message += "\n\n" + std::string(text::kBackupNote) + lastBackup_.string();
    return message;
}

int RadioConfigJobs::WriteToRadio(StatusLine& status, MessageBoxes& messages) {
    if (!OpenPort(messages))
        return kJobPortClosed;
    SystemConfigModel* loaded = sysConfigLoaded_ ? &system_.Page() : nullptr;

    // Every value headed for the device, the radio's and the loaded system settings, is checked
    // before anything is sent.
    const ConfigurationCheck check = CheckConfiguration(device_, form_.Values(), loaded);
    form_.RefreshControls();
    if (!check.Valid()) {
        std::string message = sysconfig::WithProblems(text::kInvalidEntries, check.radio);
        if (!check.system.empty())
            message += std::string("\n\n") + text::kLoadedSystemInvalid;
        for (const std::string& problem : check.system)
            message += "\n" + problem;
        Say(messages, message, text::kWriteCaption);
        return kJobInvalidEntries;
    }

    // The device and its radio must be the ones that were read.
    status.SetStatus("Verifying same Kestrune device...");
    const int same = device_.VerifySameDevice(false);
    status.SetStatus("");
    if (same != kResultOk) {
        if (same == kResultNotSameDevice)
            Say(messages, text::kMustReadDevice, text::kWriteCaption);
        else
            Say(messages, "Error reading the Kestrune Device", messages.Caption());
        return same;
    }
    status.SetStatus("Verifying same radio...");
    const RadioBytes asRead = device_.RadioImageBytes();
    // All 256 bytes are compared, whether or not the radio's data passes the checks.
    const int compared = device_.CompareRadioImage();
    status.SetStatus("");
    if (compared == kResultRadioDiffers) {
        Say(messages, text::kMustReadRadio, text::kWriteCaption);
        return compared;
    }
    if (compared != kResultOk && compared != kResultUnsound) {
        Say(messages, "The Radio device is not responding.", text::kWriteCaption);
        return compared;
    }

    form_.StoreEdits();
    // The merged image as the device will check it, with the Modbus character the loaded
    // system settings give.
    if (RadioImage::Validate(device_.RadioImageBytes(), device_.GetFamilyIndex(),
                             ModbusCharBitsAfter(device_, loaded)) != 0) {
        // The device would refuse the merged image: nothing is sent.
        Say(messages, text::kRadioDataInvalid, text::kWriteCaption);
        device_.SetRadioImage(asRead);
        form_.ShowImage();
        form_.RefreshControls();
        return kResultUnsound;
    }
    // What the radio and the device hold now is kept before anything changes.
    if (!KeepBackup(asRead, messages, text::kWriteCaption)) {
        // Nothing was sent: the cache goes back, the form keeps its edits.
        device_.SetRadioImage(asRead);
        return kJobBackupFailed;
    }
    const sysconfig::DeviceState systemAsRead = sysconfig::StateOf(device_);
    bool systemWritten = false;
    if (loaded) {
        const int result = WriteLoadedSystem(*loaded, status, systemWritten);
        if (result != kResultOk) {
            // WriteSettings has put the device back as far as it answers.
            Say(messages, FailureText(text::kSystemWriteFailed, result), messages.Caption());
            device_.SetRadioImage(asRead);
            return result;
        }
    }

    int result = WriteAndReadBack(status);
    status.SetStatus("");
    const char* failure = text::kWriteFailed;
    std::string caption = text::kWriteCaption;
    if (result == kResultOk) {
        // The radio holds the new image; on the I/O client the Modbus side follows its rate.
        result = ModbusFollowsRadio(failure);
        caption = messages.Caption();
        // That write may have left the device at other rates: the settings go back too.
        systemWritten = systemWritten || result != kResultOk;
    }
    if (result != kResultOk) {
        std::string message = FailureText(failure, result);
        // The system settings (loaded, or following the radio) are undone before the radio,
        // whose old image the device checks against the old Modbus character.
        if (systemWritten) {
            if (sysconfig::RestoreSettings(device_, systemAsRead) != kResultOk)
                message += std::string("\n\n") + text::kSystemNotRestored;
            MSP_Comm& port = device_.GetPort();
            device_.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
        }
        PutRadioBack(asRead);
        Say(messages, message, caption);
        form_.ShowImage();
        form_.RefreshControls();
        return result;
    }
    if (loaded)
        EndLoadedSystem();
    form_.ShowImage();
    form_.RefreshControls();
    status.SetStatus(sysconfig::kWrittenVerified);
    return kResultOk;
}

int RadioConfigJobs::ModbusFollowsRadio(const char*& failure) {
    // The I/O client's Modbus side follows the radio's baud rate.
    if (device_.GetFamilyIndex() != kIoClientFamily)
        return kResultOk;
    const int code = device_.RadioBaudCode();
    if (code < 0)
        return kResultOk;
    if (code == device_.GetMaintBaudCode()) {
        if (device_.GetModbusBaudCode() == code)
            return kResultOk;
        device_.SetModbusBaudCode(code);
        failure = text::kModbusFollowFailed;
        return device_.WriteIoClientSettings();
    }
    device_.SetMaintBaudCode(code);
    device_.SetModbusBaudCode(code);
    failure = text::kBothFollowFailed;
    const int result = device_.WriteDeviceConfig();
    MSP_Comm& port = device_.GetPort();
    device_.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
    return result;
}

bool RadioConfigJobs::WriteEditsToRadio(StatusLine& status, MessageBoxes& messages) {
    if (form_.RefreshControls()) {
        Say(messages, sysconfig::WithProblems(text::kInvalidRadioEntries, form_.State().problems),
            text::kWriteCaption);
        return false;
    }
    const int read = device_.ReadRadioImage();
    if (read == kResultUnsound) {
        Say(messages, "WARNING:  Invalid Data Was Read From The Radio", text::kReadCaption);
    } else if (read != kResultOk) {
        Say(messages, "The radio read operation failed.", text::kReadCaption);
        return false;
    }
    const RadioBytes copy = device_.RadioImageBytes();
    form_.StoreEdits();
    form_.ShowImage();
    int written = kResultUnsound;  // an image the device would refuse is not sent
    if (device_.ValidateRadioImage() == 0) {
        if (!KeepBackup(copy, messages, text::kReadCaption)) {
            device_.SetRadioImage(copy);
            form_.ShowImage();
            return false;
        }
        written = WriteAndReadBack(status);
        if (written != kResultOk)
            PutRadioBack(copy);
    }
    status.SetStatus("");
    if (written != kResultOk) {
        Say(messages,
            FailureText(written == kResultUnsound ? text::kRadioDataInvalid
                                                  : "The write to radio operation failed.",
                        written),
            text::kReadCaption);
        device_.SetRadioImage(copy);
        form_.ShowImage();
        return false;
    }
    form_.ShowImage();
    form_.RefreshControls();
    if (device_.GetFamilyIndex() == kIoClientFamily) {
        device_.SetModbusBaudCode(device_.RadioBaudCode());
        if (device_.WriteIoClientSettings() != kResultOk) {
            Say(messages, text::kModbusFollowFailed, messages.Caption());
            return false;
        }
    }
    status.SetStatus(sysconfig::kWrittenVerified);
    return true;
}

void RadioConfigJobs::RememberFile(const std::filesystem::path& path) {
    lastFile_ = path.string();
    device_.GetProfile().WriteProfileString("Settings", "LoadSaveFile", lastFile_);
}

bool RadioConfigJobs::SaveRefused(MessageBoxes& messages) {
    if (!form_.RefreshControls())
        return false;
    Say(messages, sysconfig::WithProblems(text::kInvalidEntries, form_.State().problems),
        text::kSaveCaption);
    return true;
}

int RadioConfigJobs::SaveConfigFile(const std::filesystem::path& path, MessageBoxes& messages,
                                    bool askBeforeReplacing, StatusLine* status) {
    if (SaveRefused(messages))
        return kJobInvalidEntries;
    std::error_code ec;
    if (askBeforeReplacing && std::filesystem::exists(std::filesystem::symlink_status(path, ec)) &&
        messages.Show(path.string() + text::kReplaceFile, text::kSaveCaption,
                      MessageBoxes::Buttons::YesNo, Icon::Warning) != Answer::Yes)
        return kJobFileNotWritten;
    const RadioBytes copy = device_.RadioImageBytes();
    form_.StoreEdits();
    std::string contents = device_.FormatRadioImage(true);
    device_.SetRadioImage(copy);
    contents += SaveSystemText(system_.Page());
    std::string error;
    if (!WriteRegularFile(path.string(), contents, error)) {
        Say(messages, "Unable to create file\n\n" + error, text::kSaveCaption);
        return kJobFileNotWritten;
    }
    RememberFile(path);
    if (status)
        status->SetStatus(text::kSavedTo + path.string());
    return kResultOk;
}

int RadioConfigJobs::LoadConfigFile(const std::filesystem::path& path, MessageBoxes& messages,
                                    StatusLine* status) {
    const RadioBytes copy = device_.RadioImageBytes();
    const ConfigFileRead file = ReadConfigFile(path);
    if (file.problem != FileProblem::None) {
        std::string message = path.string() + "\n\n";
        if (file.problem == FileProblem::CannotOpen)
            message += "The file cannot be opened.";
        else
            message += text::kNotConfigFile;
        Say(messages, message, text::kLoadCaption);
        RememberFile(path);
        return kJobFileRefused;
    }
    sysConfigLoaded_ = true;
    SystemConfigModel& page = system_.Page();
    LoadSystemText(file.contents.systemText, page, messages);
    // The radio's rules follow the Modbus character the loaded settings will give.
    form_.SetModbusCharBits(ModbusCharBitsAfter(device_, &page));
    system_.PageChanged();
    device_.MergeRadioImage(file.contents.image);
    form_.ShowImage();
    form_.RefreshControls();
    device_.SetRadioImage(copy);
    RememberFile(path);
    if (status)
        status->SetStatus(text::kLoadedFrom + path.string() + text::kLoadedNotWritten);
    return kResultOk;
}

LeaveAction RadioConfigJobs::AskBeforeLeaving(MessageBoxes& messages) {
    if (form_.IsEdited()) {
        const Answer answer = messages.Show(
            "You didn't write the data that you just edited.\n\nWould you like to write edited "
            "data now?",
            messages.Caption(), Buttons::YesNoCancel, Icon::Warning);
        if (answer == Answer::Yes)
            return LeaveAction::WriteAndStay;
        if (answer == Answer::Cancel)
            return LeaveAction::Stay;
        form_.ShowImage();
        form_.RefreshControls();
    }
    if (sysConfigLoaded_) {
        const Answer answer = messages.Show(
            "You didn't write system config data that was loaded.\n\nWould you like to write "
            "the data now?",
            messages.Caption(), Buttons::YesNoCancel, Icon::Warning);
        if (answer == Answer::Yes)
            return LeaveAction::WriteAndStay;
        if (answer == Answer::Cancel)
            return LeaveAction::Stay;
        EndLoadedSystem();
        return LeaveAction::ReadAndLeave;
    }
    return LeaveAction::Leave;
}

}  // namespace kestrune::radio
