// The boot loader driver against the simulated chip on a virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "sim/SimTransport.h"
#include "sim/bsl/Msp430Chip.h"
#include "tests/bootloader/BslFrames.h"

namespace kestrune {
namespace {

using Bytes = std::vector<uint8_t>;

// Forwards to the chip and keeps what the boot loader heard.
class Spy final : public sim::SerialPeer {
public:
    // Spy sits between the virtual device and the chip, forwarding every event unchanged.
    explicit Spy(sim::Msp430Chip& chip) : chip_(chip) {}
    LineSettings UartSettings() const override { return chip_.UartSettings(); }
    void OnCharacter(uint8_t c, uint64_t atUs, sim::ByteSink& out) override {
        // Only bytes received while the chip is in its boot loader are kept. The heard bytes then
        // split cleanly into boot loader frames.
        if (chip_.GetMode() == sim::Msp430Chip::Mode::BootLoader)
            heard.push_back(c);
        chip_.OnCharacter(c, atUs, out);
    }
    void OnBreak(bool on, uint64_t atUs, sim::ByteSink& out) override {
        chip_.OnBreak(on, atUs, out);
    }
    void AdvanceTo(uint64_t nowUs, sim::ByteSink& out) override { chip_.AdvanceTo(nowUs, out); }
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, sim::ByteSink& out) override {
        // Only a rising RTS edge counts as a reset, because rts_ remembers the previous level.
        if (rts && !rts_)
            ++resets;
        rts_ = rts;
        chip_.OnModemLines(dtr, rts, atUs, out);
    }
    uint64_t NextWakeUs() const override { return chip_.NextWakeUs(); }

    // Splits all heard bytes again on each call and keeps the frames with the given command byte.
    std::vector<test::BslFrame> Frames(uint8_t command) const {
        std::vector<test::BslFrame> frames;
        for (const auto& f : test::SplitBslFrames(heard)) {
            if (f.command == command)
                frames.push_back(f);
        }
        return frames;
    }

    Bytes heard;
    int resets = 0;  // times RTS put the chip into reset

private:
    sim::Msp430Chip& chip_;
    bool rts_ = false;
};

struct Recorder final : FlashLoaderListener {
    explicit Recorder(Spy& spy) : spy(spy) {}
    void OnStatus(const std::string& text) override { statuses.push_back(text); }
    void OnProgress(int percent) override {
        // Records how many 0x12 write frames had been heard when each percent was reported. This
        // ties progress reports to blocks.
        progress.push_back({spy.Frames(0x12).size(), percent});
        // A test sets this hook to cancel the load or silence the line at the first progress
        // report.
        if (onProgress)
            onProgress();
    }
    void OnStepDone(FlashStep step) override { steps.push_back(step); }
    void OnWarning(const std::string& text) override { warnings.push_back(text); }

    Spy& spy;
    std::vector<std::string> statuses;
    std::vector<std::pair<size_t, int>> progress;  // write frames seen, percent
    std::vector<FlashStep> steps;
    std::vector<std::string> warnings;
    std::function<void()> onProgress;
};

class TempDir {
public:
    TempDir() {
        // The process id and a per-process counter make each Bench's folder distinct, within one
        // run and across parallel runs.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kestrune_loader_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    // Deletes the folder and everything written into it, including PATCH.TXT.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& text) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A firmware image of size bytes that reports revision: code at 0x10000 - size, vectors last.
std::vector<MemorySegment> Firmware(size_t size, const std::string& revision) {
    // The start is chosen so the code ends just below the vector table. For example, size 1024
    // gives start 0xFC00, code bytes up to 0xFFDF, and vectors at 0xFFE0 to 0xFFFF, each holding
    // 0x00 0xFC. size must exceed 32 and be at most 0x10000.
    const auto start = static_cast<uint16_t>(0x10000 - size);
    MemorySegment code{start, {}};
    const std::string tag = sim::Msp430Memory::kRevisionTag + revision;
    code.bytes.assign(tag.begin(), tag.end());
    code.bytes.push_back(0);
    // The filler changes from byte to byte, so a shifted or dropped byte makes Flashed fail.
    while (code.bytes.size() < size - 32)
        code.bytes.push_back(static_cast<uint8_t>(code.bytes.size() * 13 + 5));
    MemorySegment vectors{0xFFE0, {}};
    for (int i = 0; i < 16; ++i) {
        vectors.bytes.push_back(static_cast<uint8_t>(start & 0xFF));
        vectors.bytes.push_back(static_cast<uint8_t>(start >> 8));
    }
    return {code, vectors};
}

struct Bench {
    // Members are built in declaration order. Spy needs the chip, the device needs the spy, the
    // loader needs the device clock and the recorder needs the spy, so reordering them would hand
    // over references to unbuilt objects.
    explicit Bench(uint16_t version = 0x0160, bool wired = true) : chip(Config(version, wired)) {
        port = device.Open().transport;
        // 9600 baud, 8 data bits, even parity, one stop bit, set before the loader gets the port.
        port->Configure(LineSettings{9600, 8, Parity::Even, StopBits::One});
        loader.SetPortHandle(port.get());
        loader.SetNotifyWindow(&recorder);
        // The loader looks for PATCH.TXT in this temporary folder.
        loader.SetPatchDirectory(dir.Path());
    }
    static sim::DeviceConfig Config(uint16_t version, bool wired) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        // The firmware starts at revision "1.00", so a changed revision proves that new firmware
        // was started.
        config.revision = "1.00";
        config.bootLoaderVersion = version;
        config.bootLoaderWired = wired;
        return config;
    }
    // Compares each segment's bytes with the chip's memory at that address.
    bool Flashed(const std::vector<MemorySegment>& image) {
        for (const MemorySegment& s : image) {
            if (chip.Memory().Read(s.address, s.bytes.size()) != s.bytes)
                return false;
        }
        return true;
    }

    TempDir dir;
    sim::Msp430Chip chip;
    Spy spy{chip};
    sim::VirtualDevice device{spy};
    std::unique_ptr<SerialTransport> port;
    MSP_BootLoader loader{device.Clock()};
    Recorder recorder{spy};
};

TEST(BootLoaderSim, ProgramVerifyAndStartTheNewFirmware) {
    Bench b;
    const auto image = Firmware(16384, "2.31 new");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    ASSERT_EQ(b.chip.Firmware()->Config().revision, "1.00");

    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    EXPECT_EQ(b.chip.GetMode(), sim::Msp430Chip::Mode::BootLoader);
    b.loader.RunDownload();
    // Status texts are compared exactly, leading spaces included.
    EXPECT_EQ(b.recorder.statuses, (std::vector<std::string>{
                                       " In Boot Loader...", " Erasing Flash...",
                                       " Loading Flash...", " Flash Loaded...", " Load Complete."}))
        << b.loader.LastError();
    EXPECT_EQ(b.recorder.steps, (std::vector<FlashStep>{FlashStep::EraseDone, FlashStep::FileDone,
                                                        FlashStep::Complete}));
    // 16384 bytes is the whole image: 16352 code bytes plus 32 vector bytes.
    EXPECT_EQ(b.loader.GetBytesDone(), 16384);
    EXPECT_EQ(b.recorder.progress.back().second, 100);
    EXPECT_TRUE(b.Flashed(image));
    EXPECT_EQ(b.loader.GetBslVersion(), 0x0160);
    // Version 0x0160 needs no patch, unlike the 0x0110 boot loader in the patch tests.
    EXPECT_FALSE(b.loader.PatchRequired());
    EXPECT_EQ(b.loader.GetLoaderState(), MSP_BootLoader::kReady);

    b.recorder.statuses.clear();
    // In verify mode RunDownload compares the flash instead of programming it, as the two statuses
    // show.
    b.loader.SetVerifyMode(1);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses,
              (std::vector<std::string>{" Verifying Flash...", " Flash Verify Ok..."}));
    EXPECT_EQ(b.loader.GetBytesDone(), 16384);

    // Starting the application leaves the loader in kRestarting, and the chip runs the new
    // revision.
    b.loader.StartApplication();
    EXPECT_EQ(b.loader.GetLoaderState(), MSP_BootLoader::kRestarting);
    ASSERT_NE(b.chip.Firmware(), nullptr);
    EXPECT_EQ(b.chip.Firmware()->Config().revision, "2.31 new");
}

TEST(BootLoaderSim, BlocksLeaveAfterFifteenLinesAndProgressFollowsThem) {
    Bench b;
    // 320 bytes at 0x4000 and 80 bytes at 0x8000, written as lines of 16 bytes.
    Bytes first(20 * 16), second(5 * 16);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i);
    std::fill(second.begin(), second.end(), 0x5A);
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt({{0x4000, first}, {0x8000, second}})));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    ASSERT_EQ(b.loader.EraseFlash(), 0);
    ASSERT_EQ(b.loader.LoadFlash(), 0) << b.loader.LastError();

    std::vector<std::pair<uint16_t, size_t>> writes;
    for (const auto& f : b.spy.Frames(0x12))
        writes.push_back({f.address, f.data.size()});
    // A block closes after 15 lines, which is 240 bytes, so 0x4000 gives 240 bytes and the rest,
    // 0x40F0, gives 80. A new address line also closes a block, which gives the 80 bytes at
    // 0x8000.
    EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, size_t>>{
                          {0x4000, 240}, {0x40F0, 80}, {0x8000, 80}}));
    // Progress after the block closed by size and at the end, not after the address line.
    ASSERT_EQ(b.recorder.progress.size(), 2u);
    // The first report comes after one write frame, at 240 of 400 bytes, about 60 percent. That
    // lies within the bounds below.
    EXPECT_EQ(b.recorder.progress[0].first, 1u);
    EXPECT_GT(b.recorder.progress[0].second, 40);
    EXPECT_LT(b.recorder.progress[0].second, 80);
    EXPECT_EQ(b.recorder.progress[1], (std::pair<size_t, int>{3, 100}));
}

TEST(BootLoaderSim, OldBootLoaderRunsThePatchBeforeEveryFlashBlock) {
    // Boot loader version 0x0110 requires the patch, which is written into the patch folder.
    Bench b(0x0110);
    b.dir.Write("PATCH.TXT", "@0220\r\n31 40 00 0A B0 12 2C 0C\r\nq\r\n");
    const auto image = Firmware(1024, "3.00");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    b.loader.RunDownload();
    ASSERT_EQ(b.recorder.statuses.back(), " Load Complete.") << b.loader.LastError();
    EXPECT_TRUE(b.loader.PatchRequired());
    EXPECT_TRUE(b.loader.PatchLoaded());
    EXPECT_TRUE(b.Flashed(image));

    // Every write into flash went right after a load program counter 0x0220.
    const auto frames = test::SplitBslFrames(b.spy.heard);
    size_t flashWrites = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Writes below 0x1000 are skipped, which includes the patch load itself. Each write from
        // 0x1000 up must directly follow a 0x1A frame at 0x0220.
        if (frames[i].command != 0x12 || frames[i].address < 0x1000)
            continue;
        ++flashWrites;
        // This guarantees that frames[i - 1] exists before it is read.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(frames[i - 1].command, 0x1A);
        EXPECT_EQ(frames[i - 1].address, 0x0220);
    }
    EXPECT_GT(flashWrites, 0u);
}

TEST(BootLoaderSim, OldBootLoaderWithoutItsPatchFailsEveryStep) {
    Bench b(0x0110);
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(Firmware(1024, "3.00"))));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    // Without PATCH.TXT the erase fails, and the error names the missing file.
    EXPECT_NE(b.loader.EraseFlash(), 0);
    EXPECT_EQ(b.recorder.statuses.back(), " Error Erasing Flash...");
    EXPECT_NE(b.loader.LastError().find("PATCH.TXT"), std::string::npos) << b.loader.LastError();
    b.loader.SetVerifyMode(1);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Error Verifying Flash...");
    // Neither the failed erase nor the failed verify sent any write frame.
    EXPECT_TRUE(b.spy.Frames(0x12).empty());
}

TEST(BootLoaderSim, BadFilesAndRefusedErasesLeaveTheTargetAlone) {
    // The first 700 characters of a valid file, then a line with XY, which is not hex, then an
    // empty file.
    const std::string truncated = FormatTiTxt(Firmware(1024, "3.00")).substr(0, 700);
    const std::string corrupt = "@C000\r\n01 02 03\r\n04 XY\r\nq\r\n";
    for (const std::string& text : {truncated, corrupt, std::string()}) {
        Bench b;
        b.loader.SetFileName(b.dir.Write("fw.txt", text));
        ASSERT_EQ(b.loader.EnterBootLoader(), 0);
        b.loader.RunDownload();
        EXPECT_EQ(b.recorder.statuses.back(), " Error Loading Flash...");
        // The erase ran, but no write frame was sent, so each bad file is rejected before any
        // flash is written.
        EXPECT_TRUE(b.spy.Frames(0x12).empty());
        EXPECT_FALSE(b.loader.LastError().empty());
        EXPECT_EQ(b.recorder.steps, std::vector<FlashStep>{FlashStep::EraseDone});

        // After a failed load the loader is not ready: the erase is refused and latched.
        const size_t heard = b.spy.heard.size();
        EXPECT_EQ(b.loader.EraseFlash(), MSP_BootLoader::kEraseRefused);
        EXPECT_EQ(b.recorder.statuses.back(), " Error Erasing Flash...");
        EXPECT_TRUE(b.loader.EraseFailed());
        b.loader.RunDownload();
        EXPECT_EQ(b.spy.heard.size(), heard);
    }

    // "Start Download" before "Boot Loader": refused, nothing on the line; entering the boot
    // loader lifts the refusal.
    Bench b;
    const auto image = Firmware(1024, "3.00");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    // RunDownload before EnterBootLoader is refused before anything goes on the line. The refusal
    // stays latched until the boot loader is entered.
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses, std::vector<std::string>{" Error Erasing Flash..."});
    EXPECT_TRUE(b.loader.EraseFailed());
    EXPECT_TRUE(b.spy.heard.empty());
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    EXPECT_FALSE(b.loader.EraseFailed());
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Load Complete.") << b.loader.LastError();
    EXPECT_TRUE(b.Flashed(image));
}

// The file is read once: what is loaded is what was read and checked, whatever happens to the
// file afterwards.
TEST(BootLoaderSim, TheBytesReadAreTheBytesLoaded) {
    Bench b;
    const auto image = Firmware(1024, "3.00");
    const std::string file = b.dir.Write("fw.txt", FormatTiTxt(image));
    b.loader.SetFileName(file);
    // ReadFiles reads and checks the file now. The file is then rewritten with another image,
    // which must have no effect.
    ASSERT_EQ(b.loader.ReadFiles(), 0);
    b.dir.Write("fw.txt", FormatTiTxt(Firmware(2048, "6.66")));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    b.loader.RunDownload();
    b.loader.SetVerifyMode(1);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Flash Verify Ok...") << b.loader.LastError();
    EXPECT_TRUE(b.Flashed(image));
    b.loader.StartApplication();
    ASSERT_NE(b.chip.Firmware(), nullptr);
    EXPECT_EQ(b.chip.Firmware()->Config().revision, "3.00");
}

// A cancel request ends a load between blocks: before the erase nothing is lost; after it the
// loader says that the device waits erased in its boot loader, and a new load finishes it.
TEST(BootLoaderSim, CancelBetweenBlocksSaysWhereTheDeviceIs) {
    Bench b;
    const auto image = Firmware(4096, "3.00");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    bool cancel = true;
    // The loader polls this check. Returning true before the erase ends it with kCancelled, before
    // any 0x18 frame is sent.
    b.loader.SetCancelCheck([&cancel] { return cancel; });
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    EXPECT_EQ(b.loader.EraseFlash(), MSP_BootLoader::kCancelled);
    EXPECT_TRUE(b.spy.Frames(0x18).empty());

    cancel = false;
    // Cancel turns true at the first progress report, so exactly one block gets written before the
    // load stops.
    b.recorder.onProgress = [&cancel] { cancel = true; };
    ASSERT_EQ(b.loader.EraseFlash(), 0);
    EXPECT_EQ(b.loader.LoadFlash(), MSP_BootLoader::kCancelled);
    EXPECT_EQ(b.spy.Frames(0x12).size(), 1u);  // the block before the progress, no more
    EXPECT_EQ(b.recorder.statuses.back(), MSP_BootLoader::kStatusLoadStopped);
    EXPECT_NE(b.loader.LastError().find("boot loader"), std::string::npos) << b.loader.LastError();
    // The chip is left waiting in its boot loader. The error text says so, and a new full download
    // then completes.
    EXPECT_EQ(b.chip.GetMode(), sim::Msp430Chip::Mode::BootLoader);

    cancel = false;
    b.recorder.onProgress = {};
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Load Complete.") << b.loader.LastError();
    EXPECT_TRUE(b.Flashed(image));
}

// An erase resets the target once; the load and the verify after it find it waiting and do not
// reset it again. One restarted behind the loader's back is reset into its boot loader once more.
TEST(BootLoaderSim, StepsResetTheTargetOnlyWhenItIsNotWaiting) {
    Bench b;
    const auto image = Firmware(1024, "3.00");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    // Resets counted after entry. Only the erase in RunDownload adds one; the load and verify that
    // follow find the target waiting.
    const int afterEntry = b.spy.resets;
    b.loader.RunDownload();
    b.loader.SetVerifyMode(1);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Flash Verify Ok...") << b.loader.LastError();
    EXPECT_EQ(b.spy.resets, afterEntry + 1);

    // Restarted into its firmware by someone else.
    b.port->SetRts(true);
    b.port->SetRts(false);
    b.device.Clock().SleepMs(300);
    ASSERT_EQ(b.chip.GetMode(), sim::Msp430Chip::Mode::Firmware);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Flash Verify Ok...") << b.loader.LastError();
    // afterEntry + 1 from the earlier erase, plus the external pulse, plus the one reset the
    // loader makes to get back into the boot loader.
    EXPECT_EQ(b.spy.resets, afterEntry + 3);  // the one behind its back, then the loader's
}

TEST(BootLoaderSim, TargetThatStopsAnsweringMidLoadEndsTheStep) {
    Bench b;
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(Firmware(4096, "3.00"))));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    ASSERT_EQ(b.loader.EraseFlash(), 0);
    // Zero means the line has not been silenced yet. Only the first progress report silences it
    // and records the virtual time.
    uint64_t silencedAt = 0;
    b.recorder.onProgress = [&] {
        if (silencedAt == 0) {
            sim::LineFaults faults;
            faults.silent = true;
            b.device.Line().SetFaults(faults);
            silencedAt = b.device.Clock().NowUs();
        }
    };
    EXPECT_NE(b.loader.LoadFlash(), 0);
    EXPECT_EQ(b.recorder.statuses.back(), " Error Loading Flash...");
    ASSERT_NE(silencedAt, 0u);
    // Three syncs of 200 ms end it; no wait of its own is longer than 10 s.
    EXPECT_LT(b.device.Clock().NowUs() - silencedAt, 2'000'000u);
    EXPECT_NE(b.loader.LastError().find("sync"), std::string::npos) << b.loader.LastError();
}

TEST(BootLoaderSim, VerifyReportsTheFirstDifference) {
    Bench b;
    const auto image = Firmware(1024, "3.00");
    b.loader.SetFileName(b.dir.Write("fw.txt", FormatTiTxt(image)));
    ASSERT_EQ(b.loader.EnterBootLoader(), 0);
    b.loader.RunDownload();
    ASSERT_TRUE(b.Flashed(image));
    // Writing 0x00 into the code area makes verify find a difference, and the error must name
    // 0xFE10.
    b.chip.Memory().Write(0xFE10, {0x00});  // flash can only lose bits
    b.loader.SetVerifyMode(1);
    b.loader.RunDownload();
    EXPECT_EQ(b.recorder.statuses.back(), " Error Verifying Flash...");
    EXPECT_NE(b.loader.LastError().find("0xFE10"), std::string::npos) << b.loader.LastError();
}

TEST(BootLoaderSim, UnwiredDeviceKeepsRunningItsFirmware) {
    // wired is false, so entering the boot loader fails and the chip keeps its firmware, started
    // only once.
    Bench b(0x0160, false);
    EXPECT_NE(b.loader.EnterBootLoader(), 0);
    EXPECT_EQ(b.recorder.statuses.back(), " Error Boot Loading ...");
    EXPECT_EQ(b.chip.GetMode(), sim::Msp430Chip::Mode::Firmware);
    EXPECT_EQ(b.chip.FirmwareStarts(), 1);
}

}  // namespace
}  // namespace kestrune
