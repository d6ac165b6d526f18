#include "radio/RadioConfigJobs.h"

#include "device/BaudCodes.h"
#include "link/transport/RegularFile.h"
#include "radio/RadioConfigFile.h"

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
    Say(messages, "Cannot open port = " + port.GetPortName(), messages.Caption());
    return false;
}

int RadioConfigJobs::ReadFromDevice(StatusLine& status, MessageBoxes& messages) {
    if (!OpenPort(messages))
        return kJobPortClosed;
    DeviceOnlySystemRead own(device_, status, messages);
    SystemDeviceRead& read = systemRead_ ? *systemRead_ : own;
    status.SetStatus(kReadInProgress);
    int result = read.CheckDevice();
    status.SetStatus("");
    if (result != kResultOk)
        return result;
    result = read.ReadDevice();
    if (result == kResultOk || result == kResultUnsound) {
        form_.ShowImage();
        form_.RefreshControls();
    }
    return result;
}

bool RadioConfigJobs::KeepBackup(const RadioBytes& image, MessageBoxes& messages,
                                 const char* caption) {
    std::string error;
    auto path = backups_.Keep(image, system_.SaveSystemText(), wallClock_(), error);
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

int RadioConfigJobs::BackUpWriteAndReadBack(const RadioBytes& asRead, StatusLine& status,
                                            MessageBoxes& messages, const char* caption) {
    // An image the device would refuse is not sent, so it needs no backup either.
    if (device_.ValidateRadioImage() != 0)
        return kResultUnsound;
    if (!KeepBackup(asRead, messages, caption))
        return kJobBackupFailed;
    const RadioBytes written = device_.RadioImageBytes();
    status.SetStatus("Write Radio in progress...");
    const int result = WriteAndReadBack(written, status);
    if (result != kResultOk) {
        // The radio may hold some or all of the new image (an answer lost after it took it):
        // what it held goes back; the backup stays for the case that this fails too.
        device_.SetRadioImage(asRead);
        device_.WriteRadioImage();
    }
    return result;
}

int RadioConfigJobs::WriteAndReadBack(const RadioBytes& written, StatusLine& status) {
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
    status.SetStatus("Verifying same Kestrune device...");
    const int same = device_.VerifySameDevice(sysConfigLoaded_);
    if (same == kResultOk && sysConfigLoaded_) {
        const int result = device_.WriteDeviceConfig();
        if (result != kResultOk) {
            Say(messages, "Error writing new system config data", messages.Caption());
            status.SetStatus("");
            return result;
        }
    }
    sysConfigLoaded_ = false;
    if (same != kResultOk) {
        status.SetStatus("");
        if (same == kResultNotSameDevice)
            Say(messages, text::kMustReadDevice, text::kWriteCaption);
        else
            Say(messages, "Error reading the Kestrune Device", messages.Caption());
        return same;
    }
    status.SetStatus("");
    if (form_.RefreshControls()) {
        Say(messages, text::kInvalidEntries, text::kWriteCaption);
        return kJobInvalidEntries;
    }

    status.SetStatus("Verifying same radio...");
    const RadioBytes copy = device_.RadioImageBytes();
    const int compared = device_.CompareRadioImage();
    status.SetStatus("");
    if (compared == kResultRadioDiffers) {
        Say(messages, text::kMustReadRadio, text::kWriteCaption);
        device_.SetRadioImage(copy);
        return compared;
    }
    if (compared != kResultOk && compared != kResultUnsound) {
        Say(messages, "The Radio device is not responding.", text::kWriteCaption);
        device_.SetRadioImage(copy);
        return compared;
    }
    // The backup holds what the radio holds now. After a compare that found invalid data the
    // cache was not compared, so the radio is read once more for it.
    RadioBytes asRead = copy;
    if (compared == kResultUnsound) {
        const int reread = device_.ReadRadioImage();
        if (reread != kResultOk && reread != kResultUnsound) {
            Say(messages, "The Radio device is not responding.", text::kWriteCaption);
            device_.SetRadioImage(copy);
            return reread;
        }
        asRead = device_.RadioImageBytes();
        device_.SetRadioImage(copy);
    }

    form_.StoreEdits();
    const int written = BackUpWriteAndReadBack(asRead, status, messages, text::kWriteCaption);
    status.SetStatus("");
    if (written == kJobBackupFailed) {
        // Nothing was sent: the cache goes back, the form keeps its edits.
        device_.SetRadioImage(copy);
        return written;
    }
    if (written != kResultOk) {
        Say(messages,
            FailureText(written == kResultUnsound ? text::kRadioDataInvalid : text::kWriteFailed,
                        written),
            text::kWriteCaption);
        device_.SetRadioImage(copy);
        form_.ShowImage();
        form_.RefreshControls();
        return written;
    }
    form_.ShowImage();
    form_.RefreshControls();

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
        const int result = device_.WriteIoClientSettings();
        if (result != kResultOk)
            Say(messages, text::kModbusFollowFailed, messages.Caption());
        return result;
    }
    device_.SetMaintBaudCode(code);
    device_.SetModbusBaudCode(code);
    const int result = device_.WriteDeviceConfig();
    if (result != kResultOk)
        Say(messages, text::kBothFollowFailed, messages.Caption());
    MSP_Comm& port = device_.GetPort();
    device_.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
    return result;
}

bool RadioConfigJobs::WriteEditsToRadio(StatusLine& status, MessageBoxes& messages) {
    if (form_.RefreshControls()) {
        Say(messages, text::kInvalidRadioEntries, text::kWriteCaption);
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
    const int written = BackUpWriteAndReadBack(copy, status, messages, text::kReadCaption);
    status.SetStatus("");
    if (written != kResultOk) {
        if (written != kJobBackupFailed)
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
    return true;
}

void RadioConfigJobs::RememberFile(const std::filesystem::path& path) {
    lastFile_ = path.string();
    device_.GetProfile().WriteProfileString("Settings", "LoadSaveFile", lastFile_);
}

int RadioConfigJobs::SaveConfigFile(const std::filesystem::path& path, MessageBoxes& messages) {
    if (form_.RefreshControls()) {
        Say(messages, text::kInvalidEntries, text::kSaveCaption);
        return kJobInvalidEntries;
    }
    const RadioBytes copy = device_.RadioImageBytes();
    form_.StoreEdits();
    std::string contents = device_.FormatRadioImage(true);
    device_.SetRadioImage(copy);
    contents += system_.SaveSystemText();
    std::string error;
    if (!WriteRegularFile(path.string(), contents, error)) {
        Say(messages, "Unable to create file\n\n" + error, text::kSaveCaption);
        return kJobFileNotWritten;
    }
    RememberFile(path);
    return kResultOk;
}

int RadioConfigJobs::LoadConfigFile(const std::filesystem::path& path, MessageBoxes& messages) {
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
    system_.LoadSystemText(file.contents.systemText);
    device_.MergeRadioImage(file.contents.image);
    form_.ShowImage();
    form_.RefreshControls();
    device_.SetRadioImage(copy);
    RememberFile(path);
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
        sysConfigLoaded_ = false;
        return LeaveAction::ReadAndLeave;
    }
    return LeaveAction::Leave;
}

}  // namespace kestrune::radio
