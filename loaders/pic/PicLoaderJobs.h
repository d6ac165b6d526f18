#pragma once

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
        kNotIoClient = 13,
        kNoPicSupport = 14,
        kPortNotOpen = 20,
        kCommandFailed = 21,
        kOverrideFailed = 22,
        kPortOpenFailed = 23,
        kDownloadFailed = 24,
        kVerifyFailed = 25,
        kDeclined = 26,  // the technician did not confirm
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
    static constexpr const char* kUnrecognizedStatus = "ERROR: unrecognized record";
    static constexpr const char* kBadRecordStatus = "ERROR: The flash file contains a bad record";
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
    static constexpr const char* kCannotOpenPortMessage = "Cannot open port = ";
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

    // "Start Download": checks the file whole, then loads and verifies it.
    int StartDownload(const std::string& path);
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

    const IntelHexImage& Image() const { return image_; }
    // Why the file was refused ("line 7: bad checksum"); empty when it was not.
    const std::string& FileError() const { return fileError_; }
    // Start sequences the last download sent.
    unsigned StartsSent() const { return startsSent_; }

private:
    bool EnsurePortOpen();
    // CheckPicRevision, with the no-support texts for 14.
    int CheckRevisionForCommand();
    int SendCommand(uint8_t command, const char* failedMessage);
    // Streams and verifies with the port at 38400; the outcome of the load.
    int StreamAndVerify();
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
};

}  // namespace kestrune
