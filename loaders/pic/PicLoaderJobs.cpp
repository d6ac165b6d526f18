#include "loaders/pic/PicLoaderJobs.h"

#include <cmath>

#include "loaders/pic/PicBootProtocol.h"

namespace kestrune {

namespace {

constexpr int kProgressPerLine = 16;
constexpr uint32_t kCommandSettleMs = 200;
constexpr int kLeaveBreakMs = 500;
constexpr uint32_t kAfterBreakMs = 125;

}  // namespace

PicLoaderJobs::PicLoaderJobs(CISMDevice& device, StatusLine& status, MessageBoxes& messages,
                             PicLoaderProgress* progress)
    : device_(device), status_(status), messages_(messages), progress_(progress) {}

void PicLoaderJobs::Tell(const std::string& text) {
    messages_.Show(text, messages_.Caption(), MessageBoxes::Buttons::Ok,
                   MessageBoxes::Icon::Warning);
}

void PicLoaderJobs::Range(int maximum) {
    if (progress_)
        progress_->SetRange(maximum);
}

void PicLoaderJobs::Position(int position) {
    if (progress_)
        progress_->SetPosition(position);
}

bool PicLoaderJobs::EnsurePortOpen() {
    MSP_Comm& port = device_.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (port.IsOpen())
        return true;
    Tell(kCannotOpenPortMessage + port.GetPortName());
    return false;
}

int PicLoaderJobs::CheckPicRevision() {
    Status(kReadingRevision);
    const int result = device_.ReadDeviceInfo();
    if (result == kResultIncompatible) {
        Status(kMismatchedStatus);
        Tell(kMismatchedMessage);
        return kNoClient;
    }
    if (result != kResultOk) {
        Status(kNoTalkStatus);
        Tell(kNotRespondingMessage);
        return kNoClient;
    }
    if (device_.GetFamilyIndex() != kIoClientFamily) {
        Status(kNotIoClientStatus);
        return kNotIoClient;
    }
    const std::string revision = device_.GetIoRevision();
    if (revision.rfind(kBootLoaderIdentity, 0) == 0) {
        Status(kRevisionPrefix + revision + kBootLoaderSuffix);
        return kOk;
    }
    Status(kRevisionPrefix + revision + kIoClientSuffix);
    return device_.GetIoRevisionNumber() < kFirstFieldProgrammable ? kNoPicSupport : kOk;
}

int PicLoaderJobs::CheckRevisionForCommand() {
    const int result = CheckPicRevision();
    if (result == kNoPicSupport) {
        Status(kNoSupportStatus);
        Tell(kNoSupportMessage);
    }
    return result;
}

int PicLoaderJobs::ReadHexFile(const std::string& path) {
    Status(kReadingFile);
    size_t badLine = 0;
    fileError_.clear();
    const int result = LoadIntelHexFile(path, image_, badLine, fileError_);
    switch (result) {
        case kHexOk:
            fileError_.clear();
            return kOk;
        case kHexCannotOpen:
            Status(kCannotOpenFileStatus);
            Tell(kCannotOpenFileMessage);
            return kCannotOpenFile;
        case kHexUnrecognized:
            Status(kUnrecognizedStatus);
            Tell(kNotHexMessage);
            return kUnrecognizedRecord;
        default:
            Status(kBadRecordStatus);
            Tell(kNotHexMessage);
            return kBadRecord;
    }
}

int PicLoaderJobs::StartDownload(const std::string& path) {
    startsSent_ = 0;
    // The file is checked whole before the port or the device is touched.
    int result = ReadHexFile(path);
    if (result != kOk)
        return result;
    if (!EnsurePortOpen())
        return kPortNotOpen;
    Status(kConnecting);
    const int lines = static_cast<int>(image_.LineCount());
    Range(kProgressPerLine * lines);
    Position(0);

    result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    if (device_.WriteIoClientOption(kEnterProgramming) != kResultOk) {
        Status(kSendCommandStatus);
        Tell(kProgramCommandMessage);
        return kCommandFailed;
    }
    device_.GetClock().SleepMs(kCommandSettleMs);
    if (device_.StartPassThrough(kPassThroughTimeout, kPassThroughBaudCode, 1, 0) != kResultOk) {
        Status(kOverrideStatus);
        Tell(kOverrideMessage);
        return kOverrideFailed;
    }

    // The maintenance port now reaches the coprocessor's line directly.
    MSP_Comm& port = device_.GetPort();
    const LineSettings saved = port.GetLineSettings();
    port.SetLineSettings({kPassThroughRate, 8, Parity::None, StopBits::One});
    port.Close();
    if (port.Open(false) != 0) {
        // Back at the earlier settings, a break still ends the pass-through.
        Status(kPortOpenStatus);
        Tell(kOpenComPortMessage);
        port.SetLineSettings(saved);
        if (port.Open(false) == 0)
            port.SendBreak(kLeaveBreakMs);
        return kPortOpenFailed;
    }

    const int outcome = StreamAndVerify();

    // Whatever happened: the break ends the pass-through, then the link returns.
    port.SendBreak(kLeaveBreakMs);
    device_.GetClock().SleepMs(kAfterBreakMs);
    port.SetLineSettings(saved);
    port.Close();
    if (port.Open(false) != 0) {
        Status(kPortOpenStatus);
        Tell(kReopenPortMessage);
        return outcome != kOk ? outcome : kPortOpenFailed;
    }
    Position(0);
    const int revision = CheckPicRevision();
    return outcome != kOk ? outcome : revision;
}

int PicLoaderJobs::StreamAndVerify() {
    MSP_Comm& port = device_.GetPort();
    Status(kLoadingFlash);
    PicBootProtocol protocol(port, device_.GetClock());
    const size_t lines = image_.LineCount();
    const int result = protocol.DownloadHex(image_, [&](size_t sent) {
        if (lines == 0)
            return;
        Position(static_cast<int>(std::lround(static_cast<double>(sent) / lines *
                                              (kProgressPerLine * static_cast<double>(lines)))));
    });
    startsSent_ = protocol.StartsSent();
    if (result == PicBootProtocol::kOk) {
        Status(kLoadComplete);
        Status(kVerifying);
        if (protocol.VerifyPicChecksum(image_.programSum)) {
            Status(kVerifiedOk);
            return kOk;
        }
        Status(kVerifyFailedStatus);
        return kVerifyFailed;
    }
    if (result == PicBootProtocol::kTimeout) {
        Status(kCommTimeoutStatus);
        return kCommTimeout;
    }
    Status(kDownloadFailedStatus);
    Tell(kDownloadFailedMessage);
    return kDownloadFailed;
}

int PicLoaderJobs::SendCommand(uint8_t command, const char* failedMessage) {
    if (device_.WriteIoClientOption(command) != kResultOk) {
        Status(kCommandFailedStatus);
        Tell(failedMessage);
        return kCommandFailed;
    }
    Status(kOkStatus);
    return kOk;
}

int PicLoaderJobs::Erase() {
    int result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    const auto answer =
        messages_.Show(kEraseQuestion, messages_.Caption(), MessageBoxes::Buttons::YesNoCancel,
                       MessageBoxes::Icon::Error);
    if (answer != MessageBoxes::Answer::Yes)
        return kDeclined;
    Status(kErasing);
    result = SendCommand(kErase, kEraseFailedMessage);
    if (result != kOk)
        return result;
    device_.GetClock().SleepMs(kCommandSettleMs);
    Position(0);
    return CheckPicRevision();
}

int PicLoaderJobs::Restart(bool cold) {
    const int result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    Status(kResetting);
    return SendCommand(cold ? kColdRestart : kWarmRestart, kResetFailedMessage);
}

int PicLoaderJobs::ReadRevision() {
    if (!EnsurePortOpen())
        return kPortNotOpen;
    return CheckPicRevision();
}

}  // namespace kestrune
