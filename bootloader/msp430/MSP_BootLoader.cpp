/*
 * Drives entering the boot loader, erasing, programming and verifying a TI-TXT image through
 * BslProtocol, and reports status, progress and steps to an optional listener. Each public step
 * clears lastError_ and runs its Run…Step. loaderState_ allows the erase only once a step has set
 * it to kReady. Execute resets the target into its boot loader unless the last step left it
 * waiting, then RunAction unlocks it, reads its version, loads a patch if needed, and streams the
 * image in blocks. The password is the image's interrupt vectors, which RunFile gathers into
 * password_. The image and patch are read lazily and cached, and Fail keeps only the first error.
 */
#include "bootloader/msp430/MSP_BootLoader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kestrune {

namespace {

constexpr int kMassEraseRepeats = 20;
constexpr uint16_t kMassEraseAddress = 0xFF00;
constexpr uint16_t kMassEraseLength = 0xA506;
// Status texts are cut to 99 characters, and file names to 259.
constexpr size_t kMaxStatusLength = 99;
constexpr size_t kMaxFileNameLength = 259;

// Fixed-width upper-case hexadecimal: Hex(0xC000, 4) gives "0xC000", and Hex(5, 2) gives "0x05".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string ResultText(int result) {
    switch (result) {
        case MSP_BootLoader::kNoReply:
            return "no reply";
        case MSP_BootLoader::kNak:
            return "refused (0xA0)";
        case MSP_BootLoader::kRefused7x:
            return "refused";
        case MSP_BootLoader::kNoSync:
            return "no answer to the sync character";
        default:
            return "unexpected reply";
    }
}

}  // namespace

MSP_BootLoader::MSP_BootLoader(Clock& clock) : clock_(clock), bsl_(clock) {
    // All 0xFF until a file's vectors are read; a mass erase sets it back.
    password_.fill(0xFF);
}

void MSP_BootLoader::SetNotifyWindow(FlashLoaderListener* listener) {
    listener_ = listener;
    // The lambda holds the listener pointer, so a listener must stay alive, or be replaced here
    // with null, for as long as warnings can come.
    if (listener)
        bsl_.SetWarningReceiver([listener](const std::string& text) { listener->OnWarning(text); });
    else
        bsl_.SetWarningReceiver({});
}

void MSP_BootLoader::SetFileName(const std::string& name) {
    fileName_ = name.substr(0, kMaxFileNameLength);
    // Drops the cached image so the next Firmware call rereads the file. The patch cache is kept.
    image_.reset();
}

void MSP_BootLoader::ResetDevice(bool invoke) {
    // Forces the next Execute to reset the target into its boot loader again.
    targetWaiting_ = false;
    bsl_.ResetDevice(invoke);
}

std::string MSP_BootLoader::PatchPath() const {
    // Joins directory and patch name with a slash unless the directory already ends in one: "dir"
    // gives "dir/" plus kPatchFileName.
    if (patchDirectory_.empty())
        return kPatchFileName;
    std::string path = patchDirectory_;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + kPatchFileName;
}

// --- notifications ---

void MSP_BootLoader::SetStatusLine(const std::string& text) {
    statusText_ = text.substr(0, kMaxStatusLength);
    if (listener_)
        listener_->OnStatus(statusText_);
}

void MSP_BootLoader::Status(const char* text) {
    SetStatusLine(text);
}

void MSP_BootLoader::Progress(int percent) {
    // Out-of-range values are pinned, so 120 is reported as 100.
    if (listener_)
        listener_->OnProgress(std::clamp(percent, 0, 100));
}

void MSP_BootLoader::Post(FlashStep step) {
    if (listener_)
        listener_->OnStepDone(step);
}

void MSP_BootLoader::Fail(const std::string& why) {
    // The first failure of a step wins. Later, more general messages, such as the patch notice in
    // RunPatch, do not replace the specific cause.
    if (lastError_.empty())
        lastError_ = why;
}

// --- the files ---

int MSP_BootLoader::ReadFiles(bool withPatch) {
    // Rereads both files from disk. Only a bad patch fails here; a missing one is dealt with
    // before the erase.
    lastError_.clear();
    image_.reset();
    patch_ = {};
    int result = kOk;
    if (Firmware(result) == nullptr)
        return result;
    if (withPatch && Patch().state == PatchFile::State::Bad) {
        Fail("the boot loader's patch: " + patch_.problem);
        return kCannotOpenFile;
    }
    return kOk;
}

const TiTxtImage* MSP_BootLoader::Firmware(int& result) {
    result = kOk;
    // A failed read leaves image_ empty, so the next call tries the file again. The returned
    // pointer stays valid until image_ is reset.
    if (!image_) {
        TiTxtImage image;
        std::string error;
        result = LoadTiTxtFile(fileName_, image, error);
        if (result != kTiTxtOk) {
            Fail(error);
            return nullptr;
        }
        image_ = std::move(image);
    }
    return &*image_;
}

const MSP_BootLoader::PatchFile& MSP_BootLoader::Patch() {
    // The patch is looked at once per cache. symlink_status does not follow links, so a dangling
    // link counts as present, fails to load and marks the patch Bad.
    if (patch_.state != PatchFile::State::Unread)
        return patch_;
    const std::string path = PatchPath();
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        patch_.state = PatchFile::State::Missing;
    } else if (LoadTiTxtFile(path, patch_.image, patch_.problem) != kTiTxtOk) {
        // A patch that is there must be usable whole, whatever the boot loader turns out to be.
        patch_.state = PatchFile::State::Bad;
    } else {
        patch_.state = PatchFile::State::Read;
    }
    return patch_;
}

int MSP_BootLoader::ProcessFile(const std::string& path, FileAction action) {
    TiTxtImage image;
    std::string error;
    const int loaded = LoadTiTxtFile(path, image, error);
    if (loaded != kTiTxtOk) {
        bytesDone_ = 0;
        Fail(error);
        return loaded;
    }
    return RunImage(image, action);
}

int MSP_BootLoader::RunImage(const TiTxtImage& image, FileAction action) {
    bytesDone_ = 0;
    // Resets bytesDone_, so each pass, a patch pass included, counts from zero.
    return RunFile(image, action, true);
}

int MSP_BootLoader::ScanFile(const std::string& path) {
    bytesDone_ = 0;
    TiTxtImage image;
    std::string error;
    const int loaded = LoadTiTxtFile(path, image, error);
    if (loaded != kTiTxtOk) {
        Fail(error);
        return loaded;
    }
    // Sends nothing: it checks the address range and fills password_ and bytesDone_ from the file.
    return RunFile(image, FileAction::Verify, false);
}

// Groups consecutive data lines into blocks; an address line flushes the block and starts the next
// at its address. A block is flushed once it passes maxBlock_ − 16 bytes. With 16-byte lines, a
// block holds at most maxBlock_ − 16 bytes before a line is added, so it never exceeds maxBlock_.
// With send false, blocks are only counted.
int MSP_BootLoader::RunFile(const TiTxtImage& image, FileAction action, bool send) {
    std::vector<uint8_t> block;
    uint32_t blockAddress = 0;
    auto flush = [&]() {
        // A block may end exactly at the top: 32 bytes at 0xFFE0 reach 0x10000 and pass, while 32
        // at 0xFFF0 reach 0x10010 and fail.
        if (blockAddress + block.size() > 0x10000) {
            Fail("the file's data runs past address 0xFFFF");
            return kBadReply;
        }
        if (send) {
            // Between blocks a cancel request ends the pass.
            if (Cancelled()) {
                Fail("stopped at " + Hex(blockAddress, 4));
                return kCancelled;
            }
            const int result = SendBlock(static_cast<uint16_t>(blockAddress), block, action);
            if (result != kOk)
                return result;
        }
        bytesDone_ += static_cast<int>(block.size());
        blockAddress += static_cast<uint32_t>(block.size());
        block.clear();
        return kOk;
    };

    for (const TiTxtLine& line : image.lines) {
        // Data after an end line is ignored.
        if (line.kind == TiTxtLine::Kind::End)
            break;
        if (line.kind == TiTxtLine::Kind::Address) {
            if (!block.empty()) {
                const int result = flush();
                if (result != kOk)
                    return result;
            }
            blockAddress = line.address;
            continue;
        }
        // The interrupt vectors are the boot loader's password: keep the file's, wherever
        // its lines put them.
        const uint32_t lineAddress = blockAddress + static_cast<uint32_t>(block.size());
        for (size_t i = 0; i < line.bytes.size(); ++i) {
            const uint32_t at = lineAddress + static_cast<uint32_t>(i);
            // Each file byte in the vector range overwrites its password byte. Vector bytes the
            // file lacks keep their earlier value.
            if (at >= kVectorsAddress && at <= 0xFFFF)
                password_[at - kVectorsAddress] = line.bytes[i];
        }
        block.insert(block.end(), line.bytes.begin(), line.bytes.end());
        if (static_cast<int>(block.size()) > maxBlock_ - 16) {
            const int result = flush();
            if (result != kOk)
                return result;
            // Rounded to the nearest percent of the file read so far: endOffset 5100 in a
            // 20000-byte file gives (510000 + 10000) / 20000 = 26.
            if (send && image.fileSize > 0)
                Progress(
                    static_cast<int>((line.endOffset * 100 + image.fileSize / 2) / image.fileSize));
        }
    }
    if (!block.empty()) {
        const int result = flush();
        if (result != kOk)
            return result;
        // No pause after the last block: the boot loader acknowledges a write only once the
        // flash holds it.
        if (send)
            Progress(100);
    }
    return kOk;
}

int MSP_BootLoader::SendBlock(uint16_t address, const std::vector<uint8_t>& data,
                              FileAction action) {
    // A frame carries at most kMaxFrameData bytes after the odd address and length rules;
    // longer blocks (from lines of more than 16 bytes) go out in pieces.
    size_t done = 0;
    uint32_t at = address;
    while (done < data.size()) {
        // An odd address leaves room for the 0xFF that TxRx adds in front. For 300 bytes at
        // 0xC001, the first chunk is 249 bytes, sent as 250 from 0xC000. The next starts at 0xC0FA
        // with 250 bytes allowed, and 51 remain for it.
        const size_t limit = kMaxFrameData - (at % 2);
        const size_t count = std::min(limit, data.size() - done);
        std::vector<uint8_t> chunk(data.begin() + static_cast<long>(done),
                                   data.begin() + static_cast<long>(done + count));
        const int result = SendChunk(static_cast<uint16_t>(at), chunk, action);
        if (result != kOk)
            return result;
        done += count;
        at += static_cast<uint32_t>(count);
    }
    return kOk;
}

int MSP_BootLoader::SendChunk(uint16_t address, const std::vector<uint8_t>& data,
                              FileAction action) {
    const auto count = static_cast<uint16_t>(data.size());
    // Once the patch is loaded, it is started before each chunk. Warnings stay off for the chunk's
    // own exchange and come back on after it.
    if (patchLoaded_) {
        const int result = TxRx(kCmdLoadPc, kPatchRunAddress, 0);
        if (result != kOk) {
            Fail("the patch did not start: " + ResultText(result));
            return result;
        }
        bsl_.SetMemoryWarning(false);
    }
    int result = kOk;
    if (action == FileAction::Program) {
        result = TxRx(kCmdWriteBlock, address, count, data);
        if (result != kOk)
            Fail("writing " + std::to_string(count) + " bytes at " + Hex(address, 4) + ": " +
                 ResultText(result));
    } else {
        result = TxRx(kCmdReadBlock, address, count);
        // The read was widened down to an even address, so the wanted bytes start at
        // Reply()[address % 2].
        const size_t offset = address % 2;
        if (result != kOk) {
            Fail("reading " + std::to_string(count) + " bytes at " + Hex(address, 4) + ": " +
                 ResultText(result));
        } else if (bsl_.Reply().size() < offset + data.size()) {
            Fail("short reply reading at " + Hex(address, 4));
            result = kBadReply;
        } else {
            for (size_t i = 0; i < data.size(); ++i) {
                // Any action other than Program and Verify checks for erased flash, every byte
                // 0xFF.
                const uint8_t want = action == FileAction::Verify ? data[i] : 0xFF;
                if (bsl_.Reply()[offset + i] != want) {
                    Fail((action == FileAction::Verify ? "difference at " : "not erased at ") +
                         Hex(static_cast<unsigned>(address + i), 4) + ": read " +
                         Hex(bsl_.Reply()[offset + i], 2) + ", expected " + Hex(want, 2));
                    result = action == FileAction::Verify ? kMismatch : kNotErased;
                    // The first difference ends the chunk, and its address is the one reported.
                    break;
                }
            }
        }
    }
    if (patchLoaded_)
        bsl_.SetMemoryWarning(true);
    return result;
}

int MSP_BootLoader::RunPatch() {
    const std::string path = PatchPath();
    const PatchFile& patch = Patch();
    int result = kCannotOpenFile;
    if (patch.state == PatchFile::State::Read) {
        // The patch is programmed and then read back. patchLoaded_ is set only when both pass, and
        // from then on SendChunk starts the patch before every chunk.
        result = RunImage(patch.image, FileAction::Program);
        if (result == kOk)
            result = RunImage(patch.image, FileAction::Verify);
    } else if (patch.state == PatchFile::State::Bad) {
        Fail(patch.problem);
    }
    if (result != kOk) {
        Fail("the boot loader needs its patch " + path);
        return result;
    }
    patchLoaded_ = true;
    return kOk;
}

int MSP_BootLoader::CheckPatchBeforeErase() {
    const std::string path = PatchPath();
    const PatchFile& patch = Patch();
    if (patch.state == PatchFile::State::Bad) {
        Fail("the boot loader's patch: " + patch.problem);
        return kCannotOpenFile;
    }
    if (patch.state == PatchFile::State::Read)
        return kOk;
    // No patch: an old boot loader could not write the flash once it is erased. Its version is
    // readable only while the loader is unlocked, and the password is the interrupt vectors the
    // flash holds now; those of the file unlock a device that runs the same vectors. Any other
    // device stays locked, and its version is learnt after the erase as before.
    int read = kOk;
    const TiTxtImage* image = Firmware(read);
    // The scan fills password_ with the file's vectors without talking to the target.
    if (image == nullptr || RunFile(*image, FileAction::Verify, false) != kOk) {
        lastError_.clear();  // the file's own faults are the load's to report
        return kOk;
    }
    const std::vector<uint8_t> vectors(password_.begin(), password_.end());
    // Any failure to unlock or to read the version lets the erase go ahead.
    if (TxRx(kCmdPassword, kVectorsAddress, 32, vectors) != kOk ||
        TxRx(kCmdReadBlock, kVersionAddress, 2) != kOk || bsl_.Reply().size() < 2)
        return kOk;
    // The two reply bytes form the version high byte first: {0x02, 0x21} gives 0x0221.
    const auto version = static_cast<uint16_t>(bsl_.Reply()[0] << 8 | bsl_.Reply()[1]);
    if (version > kNewestPatchedVersion)
        return kOk;
    bslVersion_ = version;
    patchRequired_ = true;
    Fail("the boot loader (version " + Hex(version, 4) + ") needs its patch " + path +
         ", which is missing; nothing was erased");
    return kCannotOpenFile;
}

// --- action sequences ---

int MSP_BootLoader::EnterBootLoader() {
    lastError_.clear();
    // A target running its own firmware answers the probe with the refusal byte, while the ROM
    // loader stays silent. After the probe the target is reset again, and a second sync is needed
    // before the loader counts as ready.
    ResetDevice(true);
    loaderState_ = kEntering;
    int result = kBadReply;
    // With no sync, the result stays kBadReply; kNoSync marks only a device found running its
    // firmware.
    if (Sync() != kOk) {
        Fail("no answer to the sync character");
    } else if (ProbeApplication()) {
        Fail("the device is running its own firmware");
        result = kNoSync;
    } else {
        ResetDevice(true);
        if (Sync() == kOk) {
            loaderState_ = kReady;
            // A fresh boot loader session: an erase refused earlier no longer holds loads back.
            eraseFailed_ = false;
            result = kOk;
        } else {
            Fail("no answer to the sync character after the restart");
        }
    }
    Status(result == kOk ? kStatusInBootLoader : kStatusErrorBootLoading);
    return result;
}

int MSP_BootLoader::Execute(Action action) {
    if (action == Action::Start) {
        // A reset into the boot loader, then a plain reset, so the device's firmware starts.
        ResetDevice(true);
        ResetDevice(false);
        return kOk;
    }
    // A target that the last step left waiting in its boot loader is not reset into it again
    // (some 600 ms); should its first exchange fail, it is, and the action starts over.
    const bool waiting = targetWaiting_;
    if (!waiting)
        ResetDevice(true);
    targetWaiting_ = false;
    bool firstFailed = false;
    int result = RunAction(action, firstFailed);
    // Retries only when the reset was skipped and the first exchange failed, the case a reset
    // could cure.
    if (firstFailed && waiting) {
        lastError_.clear();
        ResetDevice(true);
        result = RunAction(action, firstFailed);
    }
    // Success leaves the target waiting, so the next step skips the reset of about 580 ms.
    if (result == kOk)
        targetWaiting_ = true;
    return result;
}

int MSP_BootLoader::RunAction(Action action, bool& firstFailed) {
    firstFailed = false;
    passwordRefused_ = false;
    // Every action starts from the same block size; RunFile flushes by it.
    maxBlock_ = kActionMaxBlock;
    bsl_.SetMemoryWarning(true);
    int read = kOk;
    // Only the mass erase works without the image file.
    const TiTxtImage* image = action == Action::MassErase ? nullptr : Firmware(read);
    if (action != Action::MassErase && image == nullptr)
        return kBadReply;
    if (action == Action::Verify) {
        // The password is the file's interrupt vectors.
        bytesDone_ = 0;
        // The verify's password is the file's vectors. Program sends what password_ holds now,
        // which after a mass erase is all 0xFF, matching the erased vectors.
        if (RunFile(*image, FileAction::Verify, false) != kOk)
            return kBadReply;
    }

    int result = kOk;
    if (action == Action::MassErase) {
        password_.fill(0xFF);
        for (int i = 0; i < kMassEraseRepeats; ++i) {
            // Repeated 20 times; only a failure of the first marks firstFailed for Execute's
            // retry.
            result = TxRx(kCmdMassErase, kMassEraseAddress, kMassEraseLength);
            if (result != kOk) {
                firstFailed = i == 0;
                Fail("mass erase: " + ResultText(result));
                return kBadReply;
            }
        }
    }
    const std::vector<uint8_t> password(password_.begin(), password_.end());
    result = TxRx(kCmdPassword, kVectorsAddress, 32, password);
    if (result != kOk) {
        // A refused password counts as a first failure except after a mass erase.
        firstFailed = action != Action::MassErase;
        passwordRefused_ = result == kNak;
        Fail("password: " + ResultText(result));
        return kBadReply;
    }
    // A failed version read is ignored. Once set, patchRequired_ stays set for the actions that
    // follow.
    if (TxRx(kCmdReadBlock, kVersionAddress, 2) == kOk && bsl_.Reply().size() >= 2) {
        bslVersion_ = static_cast<uint16_t>(bsl_.Reply()[0] << 8 | bsl_.Reply()[1]);
        if (bslVersion_ > kNewestPatchedVersion) {
            bsl_.SetMemoryWarning(false);
        } else {
            patchRequired_ = true;
            bsl_.SetMemoryWarning(true);
        }
    }
    if (patchRequired_) {
        // Before the patch is written, the program counter is loaded with the prepare address and
        // the password is sent again.
        result = TxRx(kCmdLoadPc, kPatchPrepareAddress, 0);
        if (result == kOk)
            result = TxRx(kCmdPassword, kVectorsAddress, 32, password);
        if (result != kOk) {
            Fail("preparing the patch: " + ResultText(result));
            return kBadReply;
        }
        if (RunPatch() != kOk)
            return kBadReply;
    }
    if (action == Action::Program || action == Action::Verify) {
        result =
            RunImage(*image, action == Action::Program ? FileAction::Program : FileAction::Verify);
        if (result != kOk)
            return result == kCancelled ? kCancelled : kBadReply;
    }
    return kOk;
}

int MSP_BootLoader::EraseFlash() {
    lastError_.clear();
    lastResult_ = RunEraseFlashStep();
    return lastResult_;
}

int MSP_BootLoader::RunEraseFlashStep() {
    // Only a state of kReady, set by EnterBootLoader or by a finished load or verify, lets the
    // erase start. A refusal sets eraseFailed_, which holds back RunDownload until the next
    // EnterBootLoader.
    if (loaderState_ != kReady) {
        Fail("the boot loader is not ready");
        Status(kStatusErrorErasing);
        eraseFailed_ = true;
        return kEraseRefused;
    }
    // The erase starts from a boot loader just reset, idle: the checks before it talk to it
    // first, and the erase goes on from there without a second reset.
    ResetDevice(true);
    if (CheckPatchBeforeErase() != kOk) {
        // Nothing was erased: the device keeps its firmware and the loader stays ready.
        Status(kStatusErrorErasing);
        return kCannotOpenFile;
    }
    if (Cancelled()) {
        Fail("stopped before the erase: nothing was erased");
        Status(kStatusErrorErasing);
        return kCancelled;
    }
    loaderState_ = kErasing;
    Status(kStatusErasing);
    // Execute skips its reset, since the target was just reset above. If the first erase exchange
    // fails, Execute resets and tries once more.
    targetWaiting_ = true;
    const int result = Execute(Action::MassErase);
    if (result != kOk) {
        Status(kStatusErrorErasing);
        return result;
    }
    erased_ = true;
    // EraseDone is posted only while no erase refusal since the last EnterBootLoader stands.
    if (!eraseFailed_)
        Post(FlashStep::EraseDone);
    return kOk;
}

int MSP_BootLoader::LoadFlash() {
    lastError_.clear();
    lastResult_ = RunLoadFlashStep();
    return lastResult_;
}

int MSP_BootLoader::RunLoadFlashStep() {
    loaderState_ = kLoading;
    Status(kStatusLoading);
    // Cleared at the start, so RunDownload loads only after an erase in the same call.
    erased_ = false;
    const int result = Execute(Action::Program);
    if (result == kCancelled) {
        lastError_ =
            "stopped after the erase: the device waits in its boot loader without "
            "firmware; load the firmware again to finish";
        Status(kStatusLoadStopped);
        return result;
    }
    if (result != kOk) {
        Status(kStatusErrorLoading);
        return result;
    }
    // File done, loaded, ready, complete: listeners see the steps and statuses in this order.
    Post(FlashStep::FileDone);
    Status(kStatusLoaded);
    loaderState_ = kReady;
    Status(kStatusLoadComplete);
    Post(FlashStep::Complete);
    return kOk;
}

int MSP_BootLoader::VerifyFlash() {
    lastError_.clear();
    lastResult_ = RunVerifyFlashStep();
    return lastResult_;
}

int MSP_BootLoader::RunVerifyFlashStep() {
    loaderState_ = kVerifying;
    Status(kStatusVerifying);
    const int result = Execute(Action::Verify);
    if (result == kCancelled) {
        lastError_ = "the verify was stopped; nothing was changed";
        Status(kStatusVerifyStopped);
        return result;
    }
    if (result != kOk) {
        Status(kStatusErrorVerifying);
        return result;
    }
    Post(FlashStep::FileDone);
    Post(FlashStep::Complete);
    loaderState_ = kReady;
    Status(kStatusVerifyOk);
    return kOk;
}

int MSP_BootLoader::RunDownload() {
    // Verify mode 1 only verifies. Otherwise it erases, then loads only if that erase succeeded.
    // Step results are not passed on: it returns kOk, and lastResult_ and LastError() hold the
    // outcome.
    if (verifyMode_ == 1) {
        VerifyFlash();
        return kOk;
    }
    if (!eraseFailed_)
        EraseFlash();
    if (erased_ && !eraseFailed_)
        LoadFlash();
    return kOk;
}

int MSP_BootLoader::StartApplication() {
    lastError_.clear();
    loaderState_ = kRestarting;
    // The result of the restart is not checked.
    Execute(Action::Start);
    return kOk;
}

}  // namespace kestrune
