#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bootloader/msp430/BslProtocol.h"
#include "formats/TiTxt.h"
#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"

namespace kestrune {

// What a step of the boot loader reports when it is over.
enum class FlashStep : int {
    FileDone = 1,  // the file was loaded, or verified
    EraseDone = 2,
    Complete = 3,  // the whole operation is over
};

// Where the boot loader driver reports to: the flash loader page and the command-line tool.
// Status lines and progress arrive while an operation runs, on its thread, and take effect at
// once. Step completions are meant to be handled after the operation returns (a windowed page
// queues them); a receiver that does not care may act on them at once.
class FlashLoaderListener {
public:
    virtual ~FlashLoaderListener() = default;
    // A new status line; it begins with a space (" Loading Flash...").
    virtual void OnStatus(const std::string& text) = 0;
    // Progress of the file pass, 0 to 100.
    virtual void OnProgress(int percent) = 0;
    virtual void OnStepDone(FlashStep step) = 0;
    // Frames whose checksum could make a version 1.10 boot loader change memory; a windowed
    // program ignores this.
    virtual void OnWarning(const std::string& text) { (void)text; }
};

// Firmware loading through the MSP430 ROM bootstrap loader: entering the boot loader, mass
// erase, the password, the version check and the patch for version 1.10 boot loaders, the
// program, verify and start steps the flash loader page runs over a TI-TXT file, and the status
// lines and progress it reports. The frames themselves are BslProtocol's. The caller opens the
// line at 9600 baud, even parity, one stop bit and keeps it open while the driver uses it. The
// driver blocks the calling thread for the whole of an operation.
//
// The firmware file and the boot loader's patch are each read once (ReadFiles, or at their
// first use after SetFileName) and the bytes read are the bytes checked, written and compared.
// A target that answered the last frame of one step in its boot loader is not reset again for
// the next (an erase resets it once, before its checks); a cancel request is looked at between
// blocks.
class MSP_BootLoader {
public:
    // loaderState values.
    static constexpr int kNotReady = 0;
    static constexpr int kReady = 10000;
    static constexpr int kErasing = 7000;
    static constexpr int kLoading = 8000;
    static constexpr int kVerifying = 9000;
    static constexpr int kRestarting = 11000;
    static constexpr int kEntering = 15000;

    // Result codes: the protocol's, and those of the steps.
    static constexpr int kOk = BslProtocol::kOk;
    static constexpr int kBadReply = BslProtocol::kBadReply;
    static constexpr int kEraseRefused = 4;
    static constexpr int kNoReply = BslProtocol::kNoReply;
    static constexpr int kNak = BslProtocol::kNak;
    static constexpr int kRefused7x = BslProtocol::kRefused7x;
    static constexpr int kCannotOpenFile = 96;
    static constexpr int kNotErased = 97;
    static constexpr int kMismatch = 98;
    static constexpr int kNoSync = BslProtocol::kNoSync;
    static constexpr int kCancelled = 95;  // the cancel request ended the step between blocks

    // Commands.
    static constexpr uint8_t kCmdPassword = BslProtocol::kCmdPassword;
    static constexpr uint8_t kCmdWriteBlock = BslProtocol::kCmdWriteBlock;
    static constexpr uint8_t kCmdReadBlock = BslProtocol::kCmdReadBlock;
    static constexpr uint8_t kCmdMassErase = BslProtocol::kCmdMassErase;
    static constexpr uint8_t kCmdLoadPc = BslProtocol::kCmdLoadPc;
    static constexpr uint8_t kCmdSync = BslProtocol::kCmdSync;
    static constexpr uint8_t kCmdProbe = BslProtocol::kCmdProbe;

    static constexpr uint16_t kVersionAddress = 0x0FFA;
    static constexpr uint16_t kPatchPrepareAddress = 0x0C22;
    static constexpr uint16_t kPatchRunAddress = 0x0220;
    static constexpr uint16_t kVectorsAddress = 0xFFE0;
    static constexpr uint16_t kNewestPatchedVersion = 0x0110;
    static constexpr int kInitialMaxBlock = 240;
    static constexpr int kActionMaxBlock = 250;
    // The target takes at most this many data bytes in one write or read frame.
    static constexpr size_t kMaxFrameData = BslProtocol::kMaxFrameData;

    // Status lines.
    static constexpr const char* kStatusErasing = " Erasing Flash...";
    static constexpr const char* kStatusErrorErasing = " Error Erasing Flash...";
    static constexpr const char* kStatusLoading = " Loading Flash...";
    static constexpr const char* kStatusErrorLoading = " Error Loading Flash...";
    static constexpr const char* kStatusLoaded = " Flash Loaded...";
    static constexpr const char* kStatusLoadComplete = " Load Complete.";
    static constexpr const char* kStatusVerifying = " Verifying Flash...";
    static constexpr const char* kStatusErrorVerifying = " Error Verifying Flash...";
    static constexpr const char* kStatusVerifyOk = " Flash Verify Ok...";
    static constexpr const char* kStatusInBootLoader = " In Boot Loader...";
    static constexpr const char* kStatusErrorBootLoading = " Error Boot Loading ...";
    static constexpr const char* kStatusLoadStopped =
        " Load Stopped: the flash is erased and the device waits in its boot loader.";
    static constexpr const char* kStatusVerifyStopped = " Verify Stopped...";

    enum class FileAction { Program, Verify, EraseCheck };

    explicit MSP_BootLoader(Clock& clock = SystemClock::Instance());

    // The open line to use (not owned; null for none).
    void SetPortHandle(SerialTransport* port) { bsl_.SetPortHandle(port); }
    void SetNotifyWindow(FlashLoaderListener* listener);
    // Asked between blocks of a load or verify, and before an erase starts: true ends the step
    // with kCancelled. Empty: never.
    void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // --- the steps the flash loader page runs ---
    // 0 when the target waits in its boot loader; 99 when the device's own firmware answered
    // the probe; 1 when nothing answered. Reports " In Boot Loader..." or
    // " Error Boot Loading ...".
    int EnterBootLoader();
    // Verify mode: VerifyFlash; program mode: EraseFlash then LoadFlash. Always 0.
    int RunDownload();
    // kCannotOpenFile, with nothing erased, when the boot loader's patch is unusable or needed
    // and missing (CheckPatchBeforeErase).
    int EraseFlash();
    int LoadFlash();
    int VerifyFlash();
    // Runs the entry sequence, then a plain reset so that the device starts its own firmware.
    int StartApplication();
    // The reset sequence on DTR and RTS; invoke adds the pattern that starts the boot loader.
    void ResetDevice(bool invoke);

    // --- one exchange, as BslProtocol makes it ---
    BslProtocol& Protocol() { return bsl_; }
    int TxRx(uint8_t command, uint16_t address, uint16_t length,
             const std::vector<uint8_t>& data = {}) {
        return bsl_.TxRx(command, address, length, data);
    }
    int Sync() { return bsl_.Sync(); }
    bool ProbeApplication() { return bsl_.ProbeApplication(); }
    int SendFrame(uint8_t command, std::vector<uint8_t> payload) {
        return bsl_.SendFrame(command, std::move(payload));
    }
    const std::vector<uint8_t>& Reply() const { return bsl_.Reply(); }
    static uint16_t Checksum(const uint8_t* bytes, size_t count) {
        return BslProtocol::Checksum(bytes, count);
    }

    // --- the files ---
    // Reads the firmware file (fileName) and, when there is one (and withPatch), the boot
    // loader's patch, once each: the steps use these bytes from now on. 0, or kCannotOpenFile /
    // kBadReply with the reason in LastError().
    int ReadFiles(bool withPatch = true);
    // The firmware file as read (ReadFiles, or the first step that needed it); null before.
    const TiTxtImage* Image() const { return image_ ? &*image_ : nullptr; }
    // Runs one pass over a TI-TXT file, sending it block by block.
    int ProcessFile(const std::string& path, FileAction action);
    // Reads a file without sending anything: bytesDone and the password capture only.
    int ScanFile(const std::string& path);

    // Announces a status line through the same notification (the page's own lines).
    void SetStatusLine(const std::string& text);

    // --- state and settings ---
    int GetLoaderState() const { return loaderState_; }
    bool EraseFailed() const { return eraseFailed_; }
    bool Erased() const { return erased_; }
    bool InBootLoader() const { return inBootLoader_; }
    void SetInBootLoader(bool on) { inBootLoader_ = on; }
    // 0 program, 1 verify.
    int GetVerifyMode() const { return verifyMode_; }
    void SetVerifyMode(int mode) { verifyMode_ = mode; }
    const std::string& GetFileName() const { return fileName_; }
    // At most 259 characters are kept. The file is read anew at its next use.
    void SetFileName(const std::string& name);
    int GetBytesDone() const { return bytesDone_; }
    void SetBytesDone(int count) { bytesDone_ = count; }
    const std::string& GetStatusText() const { return statusText_; }
    const std::array<uint8_t, 32>& Password() const { return password_; }
    // The last step's password (the file's interrupt vectors) was refused: the chip holds
    // other firmware than the file.
    bool PasswordRefused() const { return passwordRefused_; }
    uint16_t GetBslVersion() const { return bslVersion_; }
    bool PatchRequired() const { return patchRequired_; }
    bool PatchLoaded() const { return patchLoaded_; }
    int GetMaxBlock() const { return maxBlock_; }
    // The folder "PATCH.TXT" is read from; empty for the current directory.
    void SetPatchDirectory(const std::string& directory) {
        patchDirectory_ = directory;
        patch_ = {};
    }
    std::string PatchPath() const;
    void SetTimeouts(uint32_t byteTimeoutMs, uint32_t replyFactor) {
        bsl_.SetTimeouts(byteTimeoutMs, replyFactor);
    }
    // Why the last step failed, for a log or the command line ("PATCH.TXT: cannot open ...",
    // "no reply to command 0x12"); empty after a success.
    const std::string& LastError() const { return lastError_; }
    // The result of the last erase, load or verify step.
    int LastResult() const { return lastResult_; }

    static constexpr const char* kPatchFileName = "PATCH.TXT";

private:
    enum class Action { Program = 1, Verify = 2, Start = 16, MassErase = 128 };

    // The boot loader's patch as read once: none there, read whole, or refused.
    struct PatchFile {
        enum class State { Unread, Missing, Read, Bad } state = State::Unread;
        TiTxtImage image;
        std::string problem;
    };

    int Execute(Action action);
    // The action after the reset; firstFailed when its first exchange failed.
    int RunAction(Action action, bool& firstFailed);
    int RunEraseFlashStep();
    int RunLoadFlashStep();
    int RunVerifyFlashStep();
    // The firmware image, read at its first use; null (with the reason in LastError) when the
    // file cannot be used.
    const TiTxtImage* Firmware(int& result);
    const PatchFile& Patch();
    bool Cancelled() const { return cancelled_ && cancelled_(); }
    int SendBlock(uint16_t address, const std::vector<uint8_t>& data, FileAction action);
    int SendChunk(uint16_t address, const std::vector<uint8_t>& data, FileAction action);
    int RunPatch();
    int RunImage(const TiTxtImage& image, FileAction action);
    // Before a mass erase: a PATCH.TXT that is there reads whole, and a boot loader that needs
    // the patch is not erased without one (as far as its version can be learnt without the
    // erase). kCannotOpenFile with the reason in LastError otherwise.
    int CheckPatchBeforeErase();
    int RunFile(const TiTxtImage& image, FileAction action, bool send);
    void Status(const char* text);
    void Progress(int percent);
    void Post(FlashStep step);
    void Fail(const std::string& why);

    Clock& clock_;
    BslProtocol bsl_;
    FlashLoaderListener* listener_ = nullptr;

    int loaderState_ = kNotReady;
    bool eraseFailed_ = false;
    bool erased_ = false;
    bool inBootLoader_ = false;
    int verifyMode_ = 0;
    std::string fileName_;
    int bytesDone_ = 0;
    std::string statusText_;
    std::array<uint8_t, 32> password_;
    bool passwordRefused_ = false;
    uint16_t bslVersion_ = 0;
    bool patchRequired_ = false;
    bool patchLoaded_ = false;
    int maxBlock_ = kInitialMaxBlock;
    std::string patchDirectory_;
    std::string lastError_;
    int lastResult_ = kOk;
    std::optional<TiTxtImage> image_;
    PatchFile patch_;
    std::function<bool()> cancelled_;
    // The target answered the last frame of the last step in its boot loader, and nothing has
    // reset it since: the next step need not reset it into the boot loader again.
    bool targetWaiting_ = false;
};

}  // namespace kestrune
