/*
 * Drives a serial boot loader on a microcontroller. DTR and RTS reset the device into its ROM
 * loader or into its own firmware, a single character syncs with the loader, and checksummed
 * frames carry the password, mass erase, block read and block write commands. A TI-TXT file is
 * loaded and its data lines are merged into blocks; the bytes that fall in the vector range are
 * captured as the password, and the blocks are written or read back in frame-sized chunks.
 * EraseFlash, LoadFlash and VerifyFlash wrap Execute, which resets the device, unlocks the loader,
 * reads its version and, at or below kNewestPatchedVersion, loads and starts a patch before
 * touching the file. loaderState_, erased_, eraseFailed_, password_ and lastError_ persist between
 * calls, and EraseFlash runs only after EnterBootLoader has reached kReady.
 */
#include "loaders/msp430/MSP_BootLoader.h"

#include <algorithm>
#include <cstdio>

namespace kestrune {

namespace {

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kSyncChar = 0x80;
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kProbeChar = 0x7A;
constexpr uint8_t kApplicationNak = 0xA0;
constexpr uint32_t kSyncWaitMs = 200;
constexpr int kSyncAttempts = 3;
constexpr uint32_t kLineChangePauseMs = 10;
constexpr uint32_t kResetPauseMs = 250;
constexpr uint32_t kAfterLastBlockMs = 500;
constexpr int kMassEraseRepeats = 20;
constexpr uint16_t kMassEraseAddress = 0xFF00;
constexpr uint16_t kMassEraseLength = 0xA506;
constexpr size_t kMaxStatusLength = 99;
constexpr size_t kMaxFileNameLength = 259;
// Frames whose checksum points below this address may hit memory on a version 1.10 target.
constexpr uint16_t kHazardLimit = 0x0A00;

// Formats value as uppercase hex with a 0x prefix, zero-padded to the given number of digits; for
// example Hex(0x1F, 4) gives "0x001F", and the 16-byte buffer fits any 32-bit value.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Turns the codes that SendFrame and TxRx return into the wording used in failure messages; every
// code not listed, kBadReply included, reads "unexpected reply".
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

MSP_BootLoader::MSP_BootLoader(Clock& clock) : clock_(clock) {
    // The password starts as all 0xFF bytes and keeps them until a file's vector-range bytes are
    // scanned or sent; a mass erase puts it back to all 0xFF.
    password_.fill(0xFF);
}

void MSP_BootLoader::SetFileName(const std::string& name) {
    // Names longer than 259 characters are cut, not rejected.
    fileName_ = name.substr(0, kMaxFileNameLength);
}

// Joins patchDirectory_ and kPatchFileName, adding '/' only when the directory does not already
// end in a slash or backslash; an empty directory gives the bare file name.
std::string MSP_BootLoader::PatchPath() const {
    if (patchDirectory_.empty())
        return kPatchFileName;
    std::string path = patchDirectory_;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + kPatchFileName;
}

// --- notifications ---

void MSP_BootLoader::SetStatusLine(const std::string& text) {
    // The stored text is cut to 99 characters and is kept even when no listener is set.
    statusText_ = text.substr(0, kMaxStatusLength);
    if (listener_)
        listener_->OnStatus(statusText_);
}

void MSP_BootLoader::Status(const char* text) {
    SetStatusLine(text);
}

void MSP_BootLoader::Progress(int percent) {
    if (listener_)
        listener_->OnProgress(std::clamp(percent, 0, 100));
}

void MSP_BootLoader::Post(FlashStep step) {
    if (listener_)
        listener_->OnStepDone(step);
}

// Only the first reason since lastError_ was last cleared is kept, so the innermost cause survives
// the broader messages that callers add afterwards (a failing write inside RunPatch keeps its own
// text, not "needs its patch").
void MSP_BootLoader::Fail(const std::string& why) {
    if (lastError_.empty())
        lastError_ = why;
}

// --- line ---

void MSP_BootLoader::SetLine(bool dtr, bool on) {
    // dtr chooses which line changes: true drives DTR, false drives RTS.
    if (port_) {
        if (dtr)
            port_->SetDtr(on);
        else
            port_->SetRts(on);
    }
    // The pause happens even with no port open, so the timing of a reset sequence does not depend
    // on the port.
    clock_.SleepMs(kLineChangePauseMs);
}

bool MSP_BootLoader::WriteByte(uint8_t byte) {
    // Fails when no port is open or the write fails.
    return port_ && port_->Write(&byte, 1);
}

bool MSP_BootLoader::ReadByte(uint8_t& byte) {
    size_t got = 0;
    // Succeeds only when exactly one byte actually arrived.
    return port_ && port_->Read(&byte, 1, got) && got == 1;
}

void MSP_BootLoader::ResetDevice(bool invoke) {
    // RTS holds the microcontroller in reset, DTR drives its TEST input: two TEST pulses and a
    // reset released while TEST is high start the ROM boot loader; a plain release starts the
    // device's own firmware.
    SetLine(true, false);
    // Holds the device in reset long enough before the lines are released.
    clock_.SleepMs(kResetPauseMs);
    SetLine(false, true);
    if (invoke) {
        SetLine(true, false);
        SetLine(true, true);
        SetLine(true, false);
        SetLine(true, true);
        // RTS is released here while DTR is still on from the line before; swapping these two
        // calls would release reset with TEST low.
        SetLine(false, false);
        SetLine(true, false);
    } else {
        SetLine(false, false);
    }
    clock_.SleepMs(kResetPauseMs);
    // Clears both directions so that bytes produced during the reset are not read later as
    // answers.
    if (port_)
        port_->Purge(true, true);
}

int MSP_BootLoader::Sync() {
    // Makes up to three attempts; each clears pending input, sends the sync character and waits
    // 200 ms for the acknowledge byte. Silence or any other byte retries, a failed write ends the
    // attempts, and having no port gives kNoSync at once.
    for (int attempt = 0; attempt < kSyncAttempts && port_; ++attempt) {
        port_->Purge(false, true);
        if (!WriteByte(kSyncChar))
            break;
        uint8_t answer = 0;
        if (port_->WaitForInput(1, kSyncWaitMs) >= 1 && ReadByte(answer) && answer == kAck)
            return kOk;
    }
    return kNoSync;
}

bool MSP_BootLoader::ProbeApplication() {
    if (!port_)
        return false;
    // EnterBootLoader takes a 0xA0 answer to the probe character as a sign that the device is
    // running its own firmware.
    port_->Purge(false, true);
    if (!WriteByte(kProbeChar))
        return false;
    uint8_t answer = 0;
    return port_->WaitForInput(1, kSyncWaitMs) >= 1 && ReadByte(answer) &&
           answer == kApplicationNak;
}

// --- frames ---

uint16_t MSP_BootLoader::Checksum(const uint8_t* bytes, size_t count) {
    // XORs the bytes as little-endian 16-bit words, with a zero high byte for an odd last byte,
    // then inverts the result; for example 80 10 02 02 gives 0x1080 ^ 0x0202 = 0x1282, which
    // inverts to 0xED7D.
    uint16_t sum = 0;
    for (size_t i = 0; i < count; i += 2) {
        const uint16_t high = i + 1 < count ? bytes[i + 1] : 0;
        sum ^= static_cast<uint16_t>(bytes[i] | (high << 8));
    }
    return static_cast<uint16_t>(~sum);
}

int MSP_BootLoader::SendFrame(uint8_t command, std::vector<uint8_t> payload) {
    // reply_ is emptied first, so a failed exchange never leaves an earlier reply behind for
    // SendChunk or Execute to read.
    reply_.clear();
    if (!port_)
        return kNoReply;
    // An odd payload is padded with 0xFF to an even length, because the frame checksum works on
    // whole words.
    if (payload.size() % 2 != 0)
        payload.push_back(0xFF);
    // The length must fit in one byte, so a payload of 256 bytes returns kBadReply without
    // anything being sent.
    if (payload.size() > 255)
        return kBadReply;
    const auto length = static_cast<uint8_t>(payload.size());
    // The frame is the header, the command, the length twice and the payload, followed by the
    // checksum low byte then high byte.
    std::vector<uint8_t> frame{kHeader, command, length, length};
    frame.insert(frame.end(), payload.begin(), payload.end());
    const uint16_t sum = Checksum(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<uint8_t>(sum >> 8));

    if (memoryWarning_) {
        // Derives an even address from the checksum; when it lies below kHazardLimit the warning
        // names that address and the next one.
        const auto address = static_cast<uint16_t>((0x0211 - sum) & 0xFFFE);
        if (address < kHazardLimit && listener_) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "WARNING: This command might change data at address %x or %x!\n", address,
                          address + 1);
            listener_->OnWarning(text);
        }
    }

    // Byte by byte, so that an early answer (a refusal) stops the frame at once.
    port_->Purge(false, true);
    for (uint8_t byte : frame) {
        if (!WriteByte(byte))
            return kNoReply;
        // Any queued input stops the rest of the frame; that early answer is then read below like
        // any other reply.
        if (port_->QueuedInput() > 0)
            break;
    }

    // The first reply byte may take replyFactor_ times the per-byte timeout; the later bytes get
    // only byteTimeoutMs_.
    if (port_->WaitForInput(1, replyFactor_ * byteTimeoutMs_) < 1)
        return kNoReply;
    uint8_t first = 0;
    if (!ReadByte(first))
        return kNoReply;
    // The high nibble of the first byte decides the outcome: 0x9 is an acknowledge (0x90 gives kOk
    // with an empty reply_), 0xA is a refusal, 0x7 is the other refusal, and 0x8 begins a data
    // frame.
    switch (first >> 4) {
        case 0x9:
            return kOk;
        case 0xA:
            return kNak;
        case 0x7:
            return kRefused7x;
        case 0x8:
            break;
        default:
            return kBadReply;
    }
    uint8_t header[4] = {first, 0, 0, 0};
    if (port_->WaitForInput(3, byteTimeoutMs_) < 3)
        return kBadReply;
    for (int i = 1; i < 4; ++i) {
        if (!ReadByte(header[i]))
            return kBadReply;
    }
    // In a data frame the second byte must be zero and both length bytes must agree.
    if (header[1] != 0x00 || header[2] != header[3])
        return kBadReply;
    const size_t count = header[2];
    // Waits for the data bytes plus the two checksum bytes before reading any of them.
    if (port_->WaitForInput(count + 2, byteTimeoutMs_) < count + 2)
        return kBadReply;
    std::vector<uint8_t> received(header, header + 4);
    for (size_t i = 0; i < count + 2; ++i) {
        uint8_t byte = 0;
        if (!ReadByte(byte))
            return kBadReply;
        received.push_back(byte);
    }
    // The checksum covers the four header bytes and the data, and is compared with the
    // little-endian trailer.
    const uint16_t expected = Checksum(received.data(), count + 4);
    const uint16_t got = static_cast<uint16_t>(received[count + 4] | (received[count + 5] << 8));
    if (expected != got)
        return kBadReply;
    // Only the data bytes are kept in reply_; the header and checksum are dropped.
    reply_.assign(received.begin() + 4, received.begin() + 4 + static_cast<long>(count));
    return kOk;
}

// Sync and probe are handled locally without a frame. Every other command syncs first and then
// sends a payload of the address and length, both little-endian.
int MSP_BootLoader::TxRx(uint8_t command, uint16_t address, uint16_t length,
                         const std::vector<uint8_t>& data) {
    if (command == kCmdSync)
        return Sync() == kOk ? kOk : kNoSync;
    if (command == kCmdProbe)
        return ProbeApplication() ? kOk : kNoSync;

    std::vector<uint8_t> body = data;
    uint32_t at = address;
    uint32_t count = length;
    if (command == kCmdWriteBlock) {
        // A write at an odd address gets a leading 0xFF and starts one byte earlier; for example,
        // 3 bytes at 0x1001 go out as 4 bytes at 0x1000, which is already even, so no tail byte is
        // added.
        if (at % 2 != 0) {
            body.insert(body.begin(), 0xFF);
            --at;
            ++count;
        }
        if (count % 2 != 0) {
            body.push_back(0xFF);
            ++count;
        }
    } else if (command == kCmdReadBlock) {
        // A read is widened the same way, so 3 bytes at 0x1001 become a read of 4 bytes at 0x1000
        // and the reply has one extra leading byte, which SendChunk skips; 5 bytes at 0x1000
        // become 6.
        if (at % 2 != 0) {
            --at;
            ++count;
        }
        count += count % 2;
    }
    std::vector<uint8_t> payload{static_cast<uint8_t>(at & 0xFF), static_cast<uint8_t>(at >> 8),
                                 static_cast<uint8_t>(count & 0xFF),
                                 static_cast<uint8_t>(count >> 8)};
    // Only the password and write commands carry data; read, mass erase and load-PC frames hold
    // just the address and length words.
    if (command == kCmdPassword || command == kCmdWriteBlock)
        payload.insert(payload.end(), body.begin(), body.end());
    if (Sync() != kOk)
        return kNoSync;
    return SendFrame(command, std::move(payload));
}

// --- the file ---

int MSP_BootLoader::ProcessFile(const std::string& path, FileAction action) {
    // bytesDone_ is reset for this pass, and a loader failure returns the loader's own code with
    // its error text kept as the failure reason.
    bytesDone_ = 0;
    TiTxtImage image;
    std::string error;
    const int loaded = LoadTiTxtFile(path, image, error);
    if (loaded != kTiTxtOk) {
        Fail(error);
        return loaded;
    }
    return RunFile(image, action, true);
}

// With send false the file is only walked, which fills password_ from its vector-range bytes and
// counts bytesDone_ without any traffic on the port.
int MSP_BootLoader::ScanFile(const std::string& path) {
    bytesDone_ = 0;
    TiTxtImage image;
    std::string error;
    const int loaded = LoadTiTxtFile(path, image, error);
    if (loaded != kTiTxtOk) {
        Fail(error);
        return loaded;
    }
    return RunFile(image, FileAction::Verify, false);
}

// Gathers data lines into one contiguous block that starts at the most recent address line. The
// block is flushed on a new address line, once it grows past maxBlock_ - 16 bytes, and at the end
// of the file.
int MSP_BootLoader::RunFile(const TiTxtImage& image, FileAction action, bool send) {
    std::vector<uint8_t> block;
    uint32_t blockAddress = 0;
    auto flush = [&]() {
        // A block must end by 0x10000; for example 32 bytes at 0xFFF0 would reach 0x10010 and
        // fail.
        if (blockAddress + block.size() > 0x10000) {
            Fail("the file's data runs past address 0xFFFF");
            return kBadReply;
        }
        if (send) {
            const int result = SendBlock(static_cast<uint16_t>(blockAddress), block, action);
            if (result != kOk)
                return result;
        }
        bytesDone_ += static_cast<int>(block.size());
        // Moving blockAddress on lets the data lines that follow without a new address line
        // continue right after this block.
        blockAddress += static_cast<uint32_t>(block.size());
        block.clear();
        return kOk;
    };

    for (const TiTxtLine& line : image.lines) {
        // An end line stops the walk, and any lines after it are ignored.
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
        // This runs in scan mode too, so a Verify pass can unlock the device with the file's
        // password before any block is read.
        for (size_t i = 0; i < line.bytes.size(); ++i) {
            const uint32_t at = lineAddress + static_cast<uint32_t>(i);
            if (at >= kVectorsAddress && at <= 0xFFFF)
                password_[at - kVectorsAddress] = line.bytes[i];
        }
        block.insert(block.end(), line.bytes.begin(), line.bytes.end());
        // The flush threshold depends on maxBlock_; with 64, for example, a flush happens once the
        // block holds more than 48 bytes.
        if (static_cast<int>(block.size()) > maxBlock_ - 16) {
            const int result = flush();
            if (result != kOk)
                return result;
            // Progress is the end offset of the line within the file, rounded to the nearest
            // percent; for example offset 500 of 2000 gives (50000 + 1000) / 2000 = 25.
            if (send && image.fileSize > 0)
                Progress(
                    static_cast<int>((line.endOffset * 100 + image.fileSize / 2) / image.fileSize));
        }
    }
    if (!block.empty()) {
        const int result = flush();
        if (result != kOk)
            return result;
        // The 100% report and the 500 ms pause happen only when sending and only when a final
        // block was still pending.
        if (send) {
            Progress(100);
            clock_.SleepMs(kAfterLastBlockMs);
        }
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
        // An odd start address leaves one byte less room in the chunk, because TxRx will add a pad
        // byte in front of it.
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
    // Once the patch is loaded, it is started with a load-PC before every chunk, and memory
    // warnings stay off while the chunk is exchanged.
    if (patchLoaded_) {
        const int result = TxRx(kCmdLoadPc, kPatchRunAddress, 0);
        if (result != kOk) {
            Fail("the patch did not start: " + ResultText(result));
            return result;
        }
        memoryWarning_ = false;
    }
    int result = kOk;
    // Program writes the chunk. Verify reads it back and compares it with the file, and any other
    // action reads it back and expects 0xFF, which serves as an erase check.
    if (action == FileAction::Program) {
        result = TxRx(kCmdWriteBlock, address, count, data);
        if (result != kOk)
            Fail("writing " + std::to_string(count) + " bytes at " + Hex(address, 4) + ": " +
                 ResultText(result));
    } else {
        result = TxRx(kCmdReadBlock, address, count);
        // A read at an odd address returns one extra leading byte, and offset skips past it.
        const size_t offset = address % 2;
        if (result != kOk) {
            Fail("reading " + std::to_string(count) + " bytes at " + Hex(address, 4) + ": " +
                 ResultText(result));
        } else if (reply_.size() < offset + data.size()) {
            Fail("short reply reading at " + Hex(address, 4));
            result = kBadReply;
        } else {
            for (size_t i = 0; i < data.size(); ++i) {
                const uint8_t want = action == FileAction::Verify ? data[i] : 0xFF;
                // Stops at the first differing byte; the message gives its address, the value read
                // and the value expected.
                if (reply_[offset + i] != want) {
                    Fail((action == FileAction::Verify ? "difference at " : "not erased at ") +
                         Hex(static_cast<unsigned>(address + i), 4) + ": read " +
                         Hex(reply_[offset + i], 2) + ", expected " + Hex(want, 2));
                    result = action == FileAction::Verify ? kMismatch : kNotErased;
                    break;
                }
            }
        }
    }
    // Warnings are switched back on after the chunk whether it succeeded or failed.
    if (patchLoaded_)
        memoryWarning_ = true;
    return result;
}

int MSP_BootLoader::RunPatch() {
    // The patch file is programmed and then verified; patchLoaded_ is set only when both passes
    // succeed. Any vector-range bytes in the patch file also land in password_.
    const std::string path = PatchPath();
    int result = ProcessFile(path, FileAction::Program);
    if (result == kOk)
        result = ProcessFile(path, FileAction::Verify);
    if (result != kOk) {
        Fail("the boot loader needs its patch " + path);
        return result;
    }
    patchLoaded_ = true;
    return kOk;
}

// --- action sequences ---

int MSP_BootLoader::EnterBootLoader() {
    // Resets into the loader and syncs, then probes; an answer to the probe means the firmware is
    // running and gives kNoSync. Otherwise a second reset and sync must succeed before the state
    // becomes kReady; the other failures give kBadReply.
    lastError_.clear();
    ResetDevice(true);
    loaderState_ = kEntering;
    int result = kBadReply;
    if (Sync() != kOk) {
        Fail("no answer to the sync character");
    } else if (ProbeApplication()) {
        Fail("the device is running its own firmware");
        result = kNoSync;
    } else {
        ResetDevice(true);
        if (Sync() == kOk) {
            loaderState_ = kReady;
            result = kOk;
        } else {
            Fail("no answer to the sync character after the restart");
        }
    }
    Status(result == kOk ? kStatusInBootLoader : kStatusErrorBootLoading);
    return result;
}

int MSP_BootLoader::Execute(Action action) {
    // Every action begins from a boot-loader reset; Start then resets again without the TEST
    // pulses to run the firmware.
    ResetDevice(true);
    if (action == Action::Start) {
        ResetDevice(false);
        return kOk;
    }
    maxBlock_ = kActionMaxBlock;
    memoryWarning_ = true;
    // Verify scans the file first so that password_ holds the file's vector bytes before the
    // unlock; Program sends whatever password_ already holds.
    if (action == Action::Verify && ScanFile(fileName_) != kOk)
        return kBadReply;

    int result = kOk;
    if (action == Action::MassErase) {
        // After a mass erase the vector area reads 0xFF, so the password is set to all 0xFF to
        // match it.
        password_.fill(0xFF);
        // Mass erase is sent 20 times in a row; any failure aborts at once.
        for (int i = 0; i < kMassEraseRepeats; ++i) {
            result = TxRx(kCmdMassErase, kMassEraseAddress, kMassEraseLength);
            if (result != kOk) {
                Fail("mass erase: " + ResultText(result));
                return kBadReply;
            }
        }
    }
    const std::vector<uint8_t> password(password_.begin(), password_.end());
    // The password is 32 bytes, starting at kVectorsAddress.
    result = TxRx(kCmdPassword, kVectorsAddress, 32, password);
    if (result != kOk) {
        Fail("password: " + ResultText(result));
        return kBadReply;
    }
    // The version is read big-endian, so bytes 0x02 0x05 give 0x0205. When this read fails,
    // patchRequired_ and memoryWarning_ keep their earlier values.
    if (TxRx(kCmdReadBlock, kVersionAddress, 2) == kOk && reply_.size() >= 2) {
        bslVersion_ = static_cast<uint16_t>(reply_[0] << 8 | reply_[1]);
        // patchRequired_ is only ever set here, never cleared, so once a loader needs the patch,
        // later calls keep loading it.
        if (bslVersion_ > kNewestPatchedVersion) {
            memoryWarning_ = false;
        } else {
            patchRequired_ = true;
            memoryWarning_ = true;
        }
    }
    if (patchRequired_) {
        // The loader is prepared by a load-PC to kPatchPrepareAddress, and the password is sent
        // again before the patch file goes out.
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
        // Every file failure becomes kBadReply; the cause stays in lastError_.
        result = ProcessFile(fileName_,
                             action == Action::Program ? FileAction::Program : FileAction::Verify);
        if (result != kOk)
            return kBadReply;
    }
    return kOk;
}

int MSP_BootLoader::EraseFlash() {
    lastError_.clear();
    // Erasing is refused unless EnterBootLoader left the state at kReady; the refusal sets
    // eraseFailed_, which also blocks the erase and load steps in RunDownload.
    if (loaderState_ != kReady) {
        Fail("the boot loader is not ready");
        Status(kStatusErrorErasing);
        eraseFailed_ = true;
        return kEraseRefused;
    }
    loaderState_ = kErasing;
    Status(kStatusErasing);
    const int result = Execute(Action::MassErase);
    if (result != kOk) {
        Status(kStatusErrorErasing);
        return result;
    }
    erased_ = true;
    // EraseDone is posted only when no earlier refusal has set eraseFailed_.
    if (!eraseFailed_)
        Post(FlashStep::EraseDone);
    return kOk;
}

int MSP_BootLoader::LoadFlash() {
    lastError_.clear();
    loaderState_ = kLoading;
    Status(kStatusLoading);
    // erased_ is cleared first, so RunDownload loads again only after a new successful erase.
    erased_ = false;
    const int result = Execute(Action::Program);
    if (result != kOk) {
        Status(kStatusErrorLoading);
        return result;
    }
    // Posts FileDone then Complete, with the loaded status sent before the state returns to kReady
    // and the load-complete status after it.
    Post(FlashStep::FileDone);
    Status(kStatusLoaded);
    loaderState_ = kReady;
    Status(kStatusLoadComplete);
    Post(FlashStep::Complete);
    return kOk;
}

int MSP_BootLoader::VerifyFlash() {
    lastError_.clear();
    loaderState_ = kVerifying;
    Status(kStatusVerifying);
    const int result = Execute(Action::Verify);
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
    // A verifyMode_ of 1 only verifies; otherwise the flash is erased, then loaded only if the
    // erase succeeded. The result is always kOk; the outcome shows in the status text and
    // lastError_.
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
    // The result of Execute is ignored, so this always returns kOk.
    Execute(Action::Start);
    return kOk;
}

}  // namespace kestrune
