#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device/CISMDevice.h"
#include "device/UserInterface.h"
#include "formats/IntelHex.h"

namespace kestrune {

// Where the coprocessor loader shows how far a load has come: a progress bar of 0..maximum.
class PicLoaderProgress {
public:
    virtual ~PicLoaderProgress() = default;
    virtual void SetRange(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
};

// The sequences of the coprocessor (PIC) loader: read the revision, erase, warm and cold
// restart, and load and verify a firmware file through the device's pass-through. Every status
// line goes to the StatusLine (the page's status list), every message to MessageBoxes. Each
// sequence returns 0 on success or the code of its first failure.
//
// Whether the coprocessor runs its boot loader is decided from the form of its answer (the
// device record's IsIoBootLoaderRunning), never from a revision text. A load succeeds only when
// the coprocessor verified the file's checksum and then runs the new firmware.
class PicLoaderJobs {
public:
    // Result codes.
    enum Result : int {
        kOk = 0,
        kCannotOpenFile = kHexCannotOpen,        // 1
        kNoClient = 2,                           // the device or the client did not answer
        kUnrecognizedRecord = kHexUnrecognized,  // 5
        kBadRecord = kHexBadRecord,              // 6
        kCommTimeout = 7,
        kNoEndRecord = 8,  // no end record, or records after it
        kNoProgram = 9,    // nothing for the coprocessor's program memory
        kOverlap = 10,     // an address given twice
        kNotIoClient = 13,
        kNoPicSupport = 14,
        kPortNotOpen = 20,
        kCommandFailed = 21,
        kOverrideFailed = 22,
        kPortOpenFailed = 23,
        kDownloadFailed = 24,
        kVerifyFailed = 25,
        kDeclined = 26,           // the technician did not confirm
        kInBootLoader = 27,       // erase or restart asked of a coprocessor in its boot loader
        kBootLoaderFile = 28,     // the file claims the boot loader's identity
        kStillInBootLoader = 29,  // verified, but the coprocessor did not start the firmware
        kStopped = 30,            // a stop was asked before anything was changed
    };

    // Coprocessor commands, carried in the I/O client's option byte C.
    static constexpr uint8_t kEnterProgramming = 0x82;
    static constexpr uint8_t kErase = 0x01;
    static constexpr uint8_t kWarmRestart = 0x03;
    static constexpr uint8_t kColdRestart = 0x04;
    static constexpr int kPassThroughBaudCode = 5;  // 38400
    static constexpr int kPassThroughTimeout = 50;  // units of 0.56 s
    static constexpr int kPassThroughRate = 38400;
    static constexpr const char* kBootLoaderIdentity = "7730618";
    static constexpr int kFirstFieldProgrammable = 6;

    // Status lines and messages.
    static constexpr const char* kReadingRevision = "Reading Revision...";
    static constexpr const char* kMismatchedStatus = "ERROR: mismatched firmware";
    static constexpr const char* kMismatchedMessage =
        "The MSP430 firmware is not compatible with the PIC firmware\r\n\r\nPlease download a "
        "newer version of the MSP430 firmware from\r\nthe \"Flash Loader\" tab\r\n";
    static constexpr const char* kNoTalkStatus = "ERROR: cannot talk to the client.";
    static constexpr const char* kNotRespondingMessage = "---Not Responding---";
    static constexpr const char* kNotIoClientStatus = "ERROR:  This is not a Wireless I/O Client";
    static constexpr const char* kRevisionPrefix = "PIC revision:  ";
    static constexpr const char* kBootLoaderSuffix = " (Boot Loader)";
    static constexpr const char* kIoClientSuffix = " (I/O Client)";
    static constexpr const char* kNoSupportStatus = "ERROR: no PIC support";
    static constexpr const char* kNoSupportMessage =
        "This PIC version does not support field programming";
    static constexpr const char* kReadingFile = "Reading File...";
    static constexpr const char* kCannotOpenFileStatus = "ERROR: cannot open the flash file.";
    static constexpr const char* kCannotOpenFileMessage = "Cannot open the .hex file";
    static constexpr const char* kNoFileStatus = "ERROR: no flash file chosen.";
    static constexpr const char* kNoFileMessage =
        "No .hex file is chosen: pick the firmware file with the \"...\" button first";
    static constexpr const char* kUnrecognizedStatus = "ERROR: unrecognized record";
    static constexpr const char* kBadRecordStatus = "ERROR: The flash file contains a bad record";
    static constexpr const char* kNoEndStatus =
        "ERROR: The flash file does not end with its end record";
    static constexpr const char* kNoProgramStatus =
        "ERROR: The flash file holds no program for the PIC (0800-7FFF)";
    static constexpr const char* kOverlapStatus = "ERROR: The flash file gives an address twice";
    static constexpr const char* kBootLoaderFileStatus =
        "ERROR: The flash file claims to be the PIC's boot loader";
    static constexpr const char* kBootLoaderFileMessage =
        "The revision text of this file is the PIC boot loader's identity: it is no Wireless "
        "I/O firmware and cannot be loaded.";
    static constexpr const char* kLastProgrammableQuestion =
        "This file holds a PIC firmware revision that does not support field programming:\r\n"
        "after this load the coprocessor cannot be programmed in the field again.\r\n\r\n"
        "Load it all the same?";
    static constexpr const char* kStillInBootLoaderStatus =
        "ERROR: the coprocessor is still in its boot loader: load a complete firmware file";
    static constexpr const char* kInBootLoaderEraseStatus =
        "ERROR: the coprocessor is in its boot loader: nothing was erased (load a complete "
        "firmware file)";
    static constexpr const char* kInBootLoaderResetStatus =
        "ERROR: the coprocessor is in its boot loader and takes no restart: nothing was sent "
        "(load a complete firmware file)";
    static constexpr const char* kStoppedStatus = "Stopped: nothing was changed";
    static constexpr const char* kNotHexMessage = "not a valid .hex file";
    static constexpr const char* kConnecting = "Connecting...";
    static constexpr const char* kSendCommandStatus = "ERROR: Send PIC command failed";
    static constexpr const char* kProgramCommandMessage = "Command to program the PIC failed";
    static constexpr const char* kOverrideStatus = "ERROR: failed to enter override.";
    static constexpr const char* kOverrideMessage = "Failed to enter override";
    static constexpr const char* kPortOpenStatus = "ERROR: PC port open failed";
    static constexpr const char* kOpenComPortMessage = "Cannot open the COM Port";
    static constexpr const char* kReopenPortMessage = "Cannot reopen the PC Port";
    static constexpr const char* kLoadingFlash = "Loading Flash...";
    static constexpr const char* kLoadComplete = "Load Complete.";
    static constexpr const char* kVerifying = "Verifying...";
    static constexpr const char* kVerifiedOk = "Verified OK";
    static constexpr const char* kVerifyFailedStatus = "ERROR: Verify failed";
    static constexpr const char* kCommTimeoutStatus = "ERROR: comm timeout with the PIC.";
    static constexpr const char* kDownloadFailedStatus = "ERROR: Download failed";
    static constexpr const char* kDownloadFailedMessage = " Unexpected Status: Download Failed ";
    static constexpr const char* kEraseQuestion =
        "You are about to erase the Wireless I/O Client program! \r\n\r\nAre you sure you want "
        "to do this?";
    static constexpr const char* kErasing = "Erasing...";
    static constexpr const char* kResetting = "Resetting...";
    static constexpr const char* kOkStatus = "OK";
    static constexpr const char* kCommandFailedStatus = "ERROR: command failed";
    static constexpr const char* kEraseFailedMessage = "Command to erase the PIC failed";
    static constexpr const char* kResetFailedMessage = "Command to reset the PIC failed";

    PicLoaderJobs(CISMDevice& device, StatusLine& status, MessageBoxes& messages,
                  PicLoaderProgress* progress = nullptr);

    // "Start Download": reads the file once and checks it whole, then loads and verifies it.
    int StartDownload(const std::string& path);
    // The same with a file already read and checked (LoadIntelHexFile): these records are sent.
    int StartDownload(IntelHexImage image);
    // "Erase PIC Client Program", after the technician confirms.
    int Erase();
    // "Reset PIC - Warm Start" / "Reset PIC - Cold Start".
    int Restart(bool cold);
    // "Read Revision".
    int ReadRevision();
    // Reads the device and lists the coprocessor's revision: 0, 2, 13 or 14.
    int CheckPicRevision();
    // The file check of "Start Download", without touching the device.
    int ReadHexFile(const std::string& path);
    // Ends a pass-through that an earlier session may have left running (a program that was
    // killed): a break, which a device in command mode ignores.
    void EndLeftoverPassThrough();
    // A stop asked from elsewhere (Ctrl-C): the sequences look at it before they change the
    // coprocessor and end with kStopped then; a load whose coprocessor has already left its
    // firmware goes on to its end. Null: never.
    void SetStopRequest(const std::atomic<bool>* flag) { stop_ = flag; }
    // The last sequence changed the coprocessor (or sent it a command).
    bool Committed() const { return committed_; }

    const IntelHexImage& Image() const { return image_; }
    // Why the file was refused ("line 7: bad checksum"); empty when it was not.
    const std::string& FileError() const { return fileError_; }
    // Start sequences the last download sent.
    unsigned StartsSent() const { return startsSent_; }

private:
    bool EnsurePortOpen();
    bool StopRequested() const { return stop_ != nullptr && stop_->load(); }
    int Stopped();
    // The file's own revision text: refused when it is the boot loader's, confirmed when it is
    // too old to be programmed again.
    int CheckFileRevision();
    // After a failed load: says so when the coprocessor is left in its boot loader.
    void TellWhereLeft();
    // CheckPicRevision, with the no-support texts for 14.
    int CheckRevisionForCommand();
    int SendCommand(uint8_t command, const char* failedMessage);
    // Streams and verifies with the port at 38400; the outcome of the load. flushFirst: the
    // boot loader may hold part of a record from a cut load.
    int StreamAndVerify(bool flushFirst);
    void Status(const std::string& text) { status_.SetStatus(text); }
    void Tell(const std::string& text);
    void Range(int maximum);
    void Position(int position);

    CISMDevice& device_;
    StatusLine& status_;
    MessageBoxes& messages_;
    PicLoaderProgress* progress_;
    IntelHexImage image_;
    std::string fileError_;
    unsigned startsSent_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    bool committed_ = false;
};

}  // namespace kestrune
