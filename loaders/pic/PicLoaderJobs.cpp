/*
 * Runs the coprocessor loader's sequences against a CISMDevice. Each step goes to the status line,
 * warnings go to message boxes, and load progress goes to an optional progress sink. A download
 * reads and checks the hex file into image_ and checks the file's own revision text. It then opens
 * the port, checks the coprocessor's revision, sends the programming command unless the boot
 * loader already runs, starts a pass-through, and streams and verifies through PicBootProtocol at
 * the pass-through rate. Afterwards it breaks out, restores the saved line settings and rereads
 * the revision. Erase and restart share CheckRevisionForCommand and SendCommand; committed_ is set
 * just before the first command that can change the coprocessor, and a stop is honoured only
 * before that point.
 */
#include "loaders/pic/PicLoaderJobs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bootloader/pic/PicBootProtocol.h"

namespace kestrune {

namespace {

// Pause after a client command before the next exchange, and the wait before the break that ends a
// pass-through whose answer was lost.
constexpr uint32_t kCommandSettleMs = 200;
// Length of the break that ends a pass-through.
constexpr int kLeaveBreakMs = 500;
// Pause after that break before the port is purged or its settings restored.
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

// Opens the port only when it is closed; on failure the port's own text is shown and the caller
// gets false.
bool PicLoaderJobs::EnsurePortOpen() {
    MSP_Comm& port = device_.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (port.IsOpen())
        return true;
    Tell(port.CannotOpenText());
    return false;
}

// The checks run in order: an incompatible answer, then any other failed read, both giving
// kNoClient; then the wrong family; then the boot loader, which is kOk whatever its revision so
// that a cut load can always be retried. Only a running client is refused for age: revision number
// 5 gives kNoPicSupport, 6 gives kOk.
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
    if (device_.IsIoBootLoaderRunning()) {
        Status(kRevisionPrefix + revision + kBootLoaderSuffix);
        return kOk;
    }
    Status(kRevisionPrefix + revision + kIoClientSuffix);
    return device_.GetIoRevisionNumber() < kFirstFieldProgrammable ? kNoPicSupport : kOk;
}

// Only kNoPicSupport gets extra texts here; CheckPicRevision has already reported every other
// failure.
int PicLoaderJobs::CheckRevisionForCommand() {
    const int result = CheckPicRevision();
    if (result == kNoPicSupport) {
        Status(kNoSupportStatus);
        Tell(kNoSupportMessage);
    }
    return result;
}

// An empty path is refused before anything is read, and fileError_ is cleared first so it holds
// only this read's reason.
int PicLoaderJobs::ReadHexFile(const std::string& path) {
    if (path.empty()) {
        Status(kNoFileStatus);
        Tell(kNoFileMessage);
        return kCannotOpenFile;
    }
    Status(kReadingFile);
    size_t badLine = 0;
    fileError_.clear();
    const int result = LoadIntelHexFile(path, image_, badLine, fileError_);
    if (result == kHexOk) {
        // Cleared again on success, so FileError() is empty whenever the file was accepted.
        fileError_.clear();
        return kOk;
    }
    if (result == kHexCannotOpen) {
        Status(kCannotOpenFileStatus);
        // With the reason the system gave (no such file, not a regular file, ...).
        Tell(std::string(kCannotOpenFileMessage) + (fileError_.empty() ? "" : "\n" + fileError_));
        return kCannotOpenFile;
    }
    // Maps the hex reader's refusals to this class's result codes and status lines; records after
    // the end record share kNoEndRecord with a missing end record.
    struct Refusal {
        int hex;
        int code;
        const char* status;
    };
    static constexpr Refusal kRefusals[] = {
        {kHexUnrecognized, kUnrecognizedRecord, kUnrecognizedStatus},
        {kHexBadRecord, kBadRecord, kBadRecordStatus},
        {kHexNoEnd, kNoEndRecord, kNoEndStatus},
        {kHexAfterEnd, kNoEndRecord, kNoEndStatus},
        {kHexNoProgram, kNoProgram, kNoProgramStatus},
        {kHexOverlap, kOverlap, kOverlapStatus},
    };
    // Any reader code not in the table is reported as a bad record.
    const Refusal* refusal = &kRefusals[1];
    for (const Refusal& r : kRefusals) {
        if (r.hex == result)
            refusal = &r;
    }
    Status(refusal->status);
    // Which line and why (the path is the one chosen).
    const std::string prefix = path + ": ";
    Status(fileError_.rfind(prefix, 0) == 0 ? fileError_.substr(prefix.size()) : fileError_);
    Tell(kNotHexMessage);
    return refusal->code;
}

// The boot loader identity is tested first, as a prefix, so such a file is refused before any
// number is parsed.
int PicLoaderJobs::CheckFileRevision() {
    const std::string& text = image_.revisionText;
    if (text.rfind(kBootLoaderIdentity, 0) == 0) {
        Status(kBootLoaderFileStatus);
        Tell(kBootLoaderFileMessage);
        return kBootLoaderFile;
    }
    // "773061x-NNN": NNN is the revision number.
    int number = -1;
    // Parses three digits at positions 8 to 10, with any character at position 6: "7730612-005"
    // gives 5, which is below kFirstFieldProgrammable and so asks. Any non-digit sets -1 and ends
    // the loop, and a text of another form loads without a question.
    if (text.size() == kHexRevisionLength && text.rfind("773061", 0) == 0 && text[7] == '-') {
        number = 0;
        for (size_t i = 8; i < 11 && number >= 0; ++i)
            number = text[i] >= '0' && text[i] <= '9' ? number * 10 + (text[i] - '0') : -1;
    }
    if (number >= 0 && number < kFirstFieldProgrammable) {
        const auto answer =
            messages_.Show(kLastProgrammableQuestion, messages_.Caption(),
                           MessageBoxes::Buttons::YesNo, MessageBoxes::Icon::Warning);
        if (answer != MessageBoxes::Answer::Yes)
            return kDeclined;
    }
    return kOk;
}

// Does nothing when the port is closed; the purge drops whatever arrived around the break.
void PicLoaderJobs::EndLeftoverPassThrough() {
    MSP_Comm& port = device_.GetPort();
    if (!port.IsOpen())
        return;
    port.SendBreak(kLeaveBreakMs);
    device_.GetClock().SleepMs(kAfterBreakMs);
    port.Purge();
}

int PicLoaderJobs::Stopped() {
    Status(kStoppedStatus);
    return kStopped;
}

// Used only after a failed command or pass-through, once a revision read has succeeded.
void PicLoaderJobs::TellWhereLeft() {
    if (device_.GetFamilyIndex() == kIoClientFamily && device_.IsIoBootLoaderRunning())
        Status(kStillInBootLoaderStatus);
}

// Both counters are reset before reading so a refused file reports no starts and no change. image_
// is moved into the other overload, which moves it straight back.
int PicLoaderJobs::StartDownload(const std::string& path) {
    startsSent_ = 0;
    committed_ = false;
    // The file is read once and checked whole before the port or the device is touched; the
    // records checked are the records sent.
    const int result = ReadHexFile(path);
    if (result != kOk)
        return result;
    return StartDownload(std::move(image_));
}

// Checks run cheapest first: file revision, stop, port, then the device. Nothing is sent to the
// coprocessor until committed_ is set.
int PicLoaderJobs::StartDownload(IntelHexImage image) {
    startsSent_ = 0;
    committed_ = false;
    image_ = std::move(image);
    int result = CheckFileRevision();
    if (result != kOk)
        return result;
    if (StopRequested())
        return Stopped();
    if (!EnsurePortOpen())
        return kPortNotOpen;
    Status(kConnecting);
    // The bar counts the file's data bytes.
    Range(static_cast<int>(image_.dataBytes));
    Position(0);

    result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    if (StopRequested())
        return Stopped();
    // A coprocessor in its boot loader (a load cut off, an erase) takes the load as it is; it
    // could not take the command anyway.
    const bool inBootLoader = device_.IsIoBootLoaderRunning();
    // Set before the command is written, because a command that fails may still have reached the
    // coprocessor.
    committed_ = true;
    if (!inBootLoader) {
        if (device_.WriteIoClientOption(kEnterProgramming) != kResultOk) {
            Status(kSendCommandStatus);
            Tell(kProgramCommandMessage);
            // The command may have gone through with only its answer lost.
            if (CheckPicRevision() == kOk)
                TellWhereLeft();
            return kCommandFailed;
        }
        // The client needs time to act on the programming command before the pass-through request.
        device_.GetClock().SleepMs(kCommandSettleMs);
    }
    if (device_.StartPassThrough(kPassThroughTimeout, kPassThroughBaudCode, 1, 0) != kResultOk) {
        Status(kOverrideStatus);
        Tell(kOverrideMessage);
        // A pass-through whose answer was lost starts once the answer has left the device:
        // the break that ends it comes after that.
        device_.GetClock().SleepMs(kCommandSettleMs);
        EndLeftoverPassThrough();
        if (CheckPicRevision() == kOk)
            TellWhereLeft();
        return kOverrideFailed;
    }

    // The maintenance port now reaches the coprocessor's line directly.
    MSP_Comm& port = device_.GetPort();
    // Saved so that both the failure path and the normal end can return to the command-mode line
    // settings.
    const LineSettings saved = port.GetLineSettings();
    port.SetLineSettings({kPassThroughRate, 8, Parity::None, StopBits::One});
    // The new settings are set before the close and reopen, so the reopened port runs at the
    // pass-through rate.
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

    // Flushing is asked only when the coprocessor was already in its boot loader and may hold part
    // of a record.
    const int outcome = StreamAndVerify(inBootLoader);

    // Whatever happened: the break ends the pass-through, then the link returns.
    port.SendBreak(kLeaveBreakMs);
    device_.GetClock().SleepMs(kAfterBreakMs);
    port.SetLineSettings(saved);
    port.Close();
    if (port.Open(false) != 0) {
        Status(kPortOpenStatus);
        Tell(kReopenPortMessage);
        // A load failure outranks the reopen failure as the result.
        return outcome != kOk ? outcome : kPortOpenFailed;
    }
    Position(0);
    const int revision = CheckPicRevision();
    // A successful revision read that still finds the boot loader means no firmware runs, even
    // after a verified load.
    if (revision == kOk && device_.IsIoBootLoaderRunning()) {
        // Verified or not, the coprocessor has no firmware that runs.
        Status(kStillInBootLoaderStatus);
        return outcome != kOk ? outcome : kStillInBootLoader;
    }
    // A firmware that takes no further field programming was loaded as confirmed beforehand.
    if (outcome == kOk && revision == kNoPicSupport)
        return kOk;
    // After a good load, any other revision failure (2 or 13) is the result.
    return outcome != kOk ? outcome : revision;
}

// Builds a byte count per line for progress, runs the protocol's download, records its start
// count, and then verifies the checksum only when the download succeeded.
int PicLoaderJobs::StreamAndVerify(bool flushFirst) {
    MSP_Comm& port = device_.GetPort();
    Status(kLoadingFlash);
    PicBootProtocol protocol(port, device_.GetClock());
    // The data bytes up to each record (":LLAAAATT...": a data record, type 00, holds LL).
    std::vector<int> bytesBefore(image_.LineCount() + 1, 0);
    for (size_t i = 0; i < image_.LineCount(); ++i) {
        const std::string& line = image_.lines[i];
        // Record type sits at characters 7–8 and the length at 1–2 (hex); any other type, or a
        // line shorter than 9, adds nothing.
        const bool data = line.size() >= 9 && line.compare(7, 2, "00") == 0;
        const int length = data ? std::stoi(line.substr(1, 2), nullptr, 16) : 0;
        bytesBefore[i + 1] = bytesBefore[i] + length;
    }
    // The sent-line count is clamped to LineCount so the index stays inside bytesBefore.
    const int result = protocol.DownloadHex(
        image_, [&](size_t sent) { Position(bytesBefore[std::min(sent, image_.LineCount())]); },
        flushFirst);
    // Copied whatever the result, so StartsSent() also describes a failed download.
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
    // A timeout gets only a status line; other failures also show a message.
    if (result == PicBootProtocol::kTimeout) {
        Status(kCommTimeoutStatus);
        return kCommTimeout;
    }
    Status(kDownloadFailedStatus);
    Tell(kDownloadFailedMessage);
    return kDownloadFailed;
}

// Checks the stop first, then marks the sequence committed before writing, since a failed write
// may still have reached the client.
int PicLoaderJobs::SendCommand(uint8_t command, const char* failedMessage) {
    if (StopRequested())
        return Stopped();
    committed_ = true;
    if (device_.WriteIoClientOption(command) != kResultOk) {
        Status(kCommandFailedStatus);
        Tell(failedMessage);
        return kCommandFailed;
    }
    // The settings exchange sends nothing to a boot loader: found there by the command's own
    // read, nothing was done.
    if (device_.IsIoBootLoaderRunning()) {
        // The status names the erase only for kErase; every other command gets the restart text.
        Status(command == kErase ? kInBootLoaderEraseStatus : kInBootLoaderResetStatus);
        return kInBootLoader;
    }
    Status(kOkStatus);
    return kOk;
}

// The boot loader is refused before the question, so the technician is never asked about an erase
// that would do nothing.
int PicLoaderJobs::Erase() {
    committed_ = false;
    int result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    if (device_.IsIoBootLoaderRunning()) {
        Status(kInBootLoaderEraseStatus);
        return kInBootLoader;
    }
    const auto answer =
        messages_.Show(kEraseQuestion, messages_.Caption(), MessageBoxes::Buttons::YesNoCancel,
                       MessageBoxes::Icon::Error);
    // Both No and Cancel decline.
    if (answer != MessageBoxes::Answer::Yes)
        return kDeclined;
    Status(kErasing);
    result = SendCommand(kErase, kEraseFailedMessage);
    if (result != kOk)
        return result;
    // After the settle time, the result is a fresh revision read, so a client that no longer
    // answers shows as kNoClient.
    device_.GetClock().SleepMs(kCommandSettleMs);
    Position(0);
    return CheckPicRevision();
}

// Shares Erase's checks but asks no confirmation; cold picks kColdRestart, otherwise kWarmRestart.
int PicLoaderJobs::Restart(bool cold) {
    committed_ = false;
    const int result = CheckRevisionForCommand();
    if (result != kOk)
        return result;
    if (device_.IsIoBootLoaderRunning()) {
        Status(kInBootLoaderResetStatus);
        return kInBootLoader;
    }
    Status(kResetting);
    return SendCommand(cold ? kColdRestart : kWarmRestart, kResetFailedMessage);
}

// Unlike the other sequences, the port is opened here first, then the revision is read and listed.
int PicLoaderJobs::ReadRevision() {
    if (!EnsurePortOpen())
        return kPortNotOpen;
    return CheckPicRevision();
}

}  // namespace kestrune
