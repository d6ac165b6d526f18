// The coprocessor loader's sequences against the simulated wireless I/O client on a virtual
// clock: the load through the pass-through, its failures, and the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <unistd.h>

#include "loaders/pic/PicLoaderJobs.h"
#include "sim/coproc/PicBootLoader.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using Jobs = PicLoaderJobs;

// The status list, with a hook that runs when a given line is shown.
class HookedStatus final : public StatusLine {
public:
    void SetStatus(const std::string& text) override {
        lines.push_back(text);
        auto hook = hooks.find(text);
        if (hook != hooks.end())
            hook->second();
    }
    bool Has(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::vector<std::string> lines;
    std::map<std::string, std::function<void()>> hooks;
};

class Progress final : public PicLoaderProgress {
public:
    void SetRange(int maximum) override { range = maximum; }
    void SetPosition(int position) override {
        this->position = position;
        highest = std::max(highest, position);
        if (onPosition)
            onPosition(position);
    }
    int range = 0;
    int position = -1;
    int highest = -1;
    std::function<void(int)> onPosition;
};

std::string TempFile(const std::string& name, const std::string& content) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune_pic_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

sim::CoprocConfig Coproc(sim::CoprocFirmware firmware, const std::string& revision) {
    sim::CoprocConfig c;
    c.firmware = firmware;
    c.revisionText = revision;
    return c;
}

struct Bench {
    explicit Bench(sim::CoprocConfig coproc = Coproc(sim::CoprocFirmware::Current, "7730617-006"),
                   int family = 3)
        : sim(sim::DefaultDeviceConfig(family), Options(family, coproc)),
          jobs(sim.Model(), status, sim.messages, &progress) {}

    static test::SimulatedDeviceOptions Options(int family, const sim::CoprocConfig& coproc) {
        test::SimulatedDeviceOptions o;
        if (family == 3)
            o.coprocessor = coproc;
        return o;
    }

    sim::SimLine& Line() { return sim.Virtual().Line(); }

    test::SimulatedDevice sim;
    HookedStatus status;
    Progress progress;
    Jobs jobs;
};

const std::string kNewFirmware = sim::PicFirmwareHex("7730617-007");

TEST(PicLoader, FullLoadVerifiesAndListsTheNewFirmware) {
    Bench b;
    const std::string path = TempFile("full.hex", kNewFirmware);
    EXPECT_EQ(b.jobs.StartDownload(path), Jobs::kOk) << ::testing::PrintToString(b.status.lines);
    for (const char* line :
         {Jobs::kConnecting, "PIC revision:  7730617-006 (I/O Client)", Jobs::kLoadingFlash,
          Jobs::kLoadComplete, Jobs::kVerifying, Jobs::kVerifiedOk})
        EXPECT_TRUE(b.status.Has(line)) << line;
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
    EXPECT_TRUE(b.sim.messages.shown.empty());
    EXPECT_EQ(b.jobs.StartsSent(), 1u);
    // The bar counted the data bytes up to the whole file, then went back to 0.
    EXPECT_EQ(b.progress.range, static_cast<int>(b.jobs.Image().dataBytes));
    EXPECT_EQ(b.progress.highest, b.progress.range);
    EXPECT_EQ(b.progress.position, 0);
    // The pass-through ended by the break and the link is back at its settings.
    EXPECT_FALSE(b.sim.Device().InPassThrough());
    EXPECT_EQ(b.sim.Device().LastPassThroughExit(), sim::Device::PassThroughExit::Break);
    EXPECT_EQ(b.sim.Model().GetPort().GetBaudRate(), 9600);
    EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::Current);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().RecordsProgrammed(), 2048u / 16);
}

TEST(PicLoader, StartIsSentAgainAfterADigitOrSilence) {
    struct Case {
        const char* name;
        sim::LineFaults::Kind kind;
        uint64_t byte;       // of the start sequence
        unsigned starts;     // sent
        uint64_t atLeastUs;  // before the load ends
    };
    const Case cases[] = {
        // The second character spoiled: the boot loader answers a digit at once.
        {"digit", sim::LineFaults::Kind::Corrupt, 2, 2, 0},
        // The "W" lost: the boot loader ignores the rest and stays silent; the start goes again
        // after the record time.
        {"silence", sim::LineFaults::Kind::Lose, 1, 2, 4'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        uint64_t startedUs = 0;
        b.status.hooks[Jobs::kLoadingFlash] = [&] {
            startedUs = b.sim.Clock().NowUs();
            sim::LineFaults faults;
            faults.bytes.push_back({c.kind, sim::Direction::ToDevice, c.byte, 0x01});
            b.Line().SetFaults(faults);
        };
        EXPECT_EQ(b.jobs.StartDownload(TempFile("start.hex", kNewFirmware)), Jobs::kOk);
        EXPECT_EQ(b.jobs.StartsSent(), c.starts);
        EXPECT_GE(b.sim.Clock().NowUs() - startedUs, c.atLeastUs);
        EXPECT_EQ(b.sim.Coprocessor()->BootLoader().StartsHeard(), 1u);
        EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
    }
}

TEST(PicLoader, SilenceEndsWithTimeoutBreakAndRestoreThenTheNextLoadSucceeds) {
    Bench b;
    b.progress.onPosition = [&](int position) {
        if (position == 16 * 40) {
            sim::LineFaults faults;
            faults.silent = true;
            b.Line().SetFaults(faults);
        }
    };
    b.status.hooks[Jobs::kCommTimeoutStatus] = [&] { b.Line().SetFaults({}); };
    const std::string path = TempFile("cut.hex", kNewFirmware);
    const uint64_t before = b.sim.Clock().NowUs();
    EXPECT_EQ(b.jobs.StartDownload(path), Jobs::kCommTimeout);
    EXPECT_GE(b.sim.Clock().NowUs() - before, 4'000'000u);
    const auto timeout = std::find(b.status.lines.begin(), b.status.lines.end(),
                                   std::string(Jobs::kCommTimeoutStatus));
    ASSERT_NE(timeout, b.status.lines.end());
    EXPECT_FALSE(b.status.Has(Jobs::kVerifying));
    // Then the break, the link at its settings, and the revision of the boot loader it was left
    // in.
    EXPECT_EQ(b.sim.Device().LastPassThroughExit(), sim::Device::PassThroughExit::Break);
    EXPECT_EQ(b.sim.Model().GetPort().GetBaudRate(), 9600);
    EXPECT_TRUE(b.status.Has("PIC revision:  7730618-002 (Boot Loader)"));
    EXPECT_EQ(b.status.lines.back(), Jobs::kStillInBootLoaderStatus);
    EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::BootLoader);

    b.status.lines.clear();
    b.progress.onPosition = {};
    EXPECT_EQ(b.jobs.StartDownload(path), Jobs::kOk) << ::testing::PrintToString(b.status.lines);
    EXPECT_TRUE(b.status.Has("PIC revision:  7730618-002 (Boot Loader)"));
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
}

TEST(PicLoader, WhichRevisionsMayBeProgrammed) {
    struct Case {
        sim::CoprocFirmware firmware;
        const char* revision;
        int result;
        const char* listed;
    };
    const Case cases[] = {
        // Older firmware reports its revision over Modbus, in the register map's form.
        {sim::CoprocFirmware::Older, "7730617-005", Jobs::kNoPicSupport,
         "PIC revision:  7730617- 005 (I/O Client)"},
        {sim::CoprocFirmware::BootLoader, "7730617-005", Jobs::kOk,
         "PIC revision:  7730618-002 (Boot Loader)"},
        {sim::CoprocFirmware::Current, "7730617-006", Jobs::kOk,
         "PIC revision:  7730617-006 (I/O Client)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        Bench b(Coproc(c.firmware, c.revision));
        EXPECT_EQ(b.jobs.StartDownload(TempFile("rev.hex", kNewFirmware)), c.result);
        EXPECT_TRUE(b.status.Has(c.listed)) << ::testing::PrintToString(b.status.lines);
        const bool refused = c.result == Jobs::kNoPicSupport;
        EXPECT_EQ(b.status.Has(Jobs::kNoSupportStatus), refused);
        EXPECT_EQ(b.sim.messages.Texts() == std::vector<std::string>{Jobs::kNoSupportMessage},
                  refused);
        EXPECT_EQ(b.status.Has(Jobs::kVerifiedOk), !refused);
    }
}

TEST(PicLoader, EverySequenceRefusesAnotherFamily) {
    const std::string path = TempFile("family.hex", kNewFirmware);
    const std::function<int(Jobs&)> sequences[] = {
        [](Jobs& j) { return j.ReadRevision(); },       [](Jobs& j) { return j.Erase(); },
        [](Jobs& j) { return j.Restart(false); },       [](Jobs& j) { return j.Restart(true); },
        [&](Jobs& j) { return j.StartDownload(path); },
    };
    for (int family : {1, 2, 4}) {
        for (const auto& run : sequences) {
            Bench b({}, family);
            EXPECT_EQ(run(b.jobs), Jobs::kNotIoClient);
            EXPECT_EQ(b.status.lines.back(), Jobs::kNotIoClientStatus);
            EXPECT_TRUE(b.sim.messages.shown.empty());
            EXPECT_FALSE(b.sim.Device().InPassThrough());
        }
    }
}

// Every file the coprocessor could not take whole is refused before anything is sent: the
// coprocessor keeps running its firmware.
TEST(PicLoader, BadFileIsRefusedBeforeTheDeviceIsTouched) {
    const std::string end = std::string(kHexEndRecord) + "\r\n";
    const std::string noEnd = kNewFirmware.substr(0, kNewFirmware.size() - end.size());
    const uint8_t four[] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::string content;
        int result;
        const char* status;
    };
    const Case cases[] = {
        {"no colon", "0408000001020304EA\r\n" + kNewFirmware, Jobs::kUnrecognizedRecord,
         Jobs::kUnrecognizedStatus},
        {"lower-case digit", ":040800000102030aE4\r\n" + kNewFirmware, Jobs::kBadRecord,
         Jobs::kBadRecordStatus},
        {"address record with a bad checksum", ":020000040000FB\r\n" + noEnd + end,
         Jobs::kBadRecord, Jobs::kBadRecordStatus},
        {"empty", "", Jobs::kNoEndRecord, Jobs::kNoEndStatus},
        {"no end record", noEnd, Jobs::kNoEndRecord, Jobs::kNoEndStatus},
        {"two files joined", kNewFirmware + kNewFirmware, Jobs::kNoEndRecord, Jobs::kNoEndStatus},
        {"only the end record", end, Jobs::kNoProgram, Jobs::kNoProgramStatus},
        {"data only at 0xC000", FormatHexDataRecord(0xC000, four, 4) + "\r\n" + end,
         Jobs::kNoProgram, Jobs::kNoProgramStatus},
        {"overlapping records", FormatHexDataRecord(0x0804, four, 4) + "\r\n" + kNewFirmware,
         Jobs::kOverlap, Jobs::kOverlapStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(b.jobs.StartDownload(TempFile("bad.hex", c.content)), c.result);
        ASSERT_EQ(b.status.lines.size(), 3u) << ::testing::PrintToString(b.status.lines);
        EXPECT_EQ(b.status.lines[0], Jobs::kReadingFile);
        EXPECT_EQ(b.status.lines[1], c.status);
        EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{Jobs::kNotHexMessage});
        EXPECT_EQ(b.sim.Mark(), mark);
        EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::Current);
        EXPECT_EQ(b.sim.Coprocessor()->Config().revisionText, "7730617-006");
    }
    // A file that cannot be opened is named with the reason; no file at all is said so.
    const struct {
        const char* path;
        const char* status;
        std::string message;
    } unopened[] = {
        {"/nonexistent/firmware.hex", Jobs::kCannotOpenFileStatus,
         std::string(Jobs::kCannotOpenFileMessage) +
             "\ncannot open /nonexistent/firmware.hex: no such file"},
        {"/tmp", Jobs::kCannotOpenFileStatus,
         std::string(Jobs::kCannotOpenFileMessage) + "\n/tmp is not a regular file"},
        {"", Jobs::kNoFileStatus, Jobs::kNoFileMessage},
    };
    for (const auto& c : unopened) {
        Bench b;
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(b.jobs.StartDownload(c.path), Jobs::kCannotOpenFile);
        EXPECT_EQ(b.status.lines.back(), c.status);
        EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(b.sim.Mark(), mark);
    }
}

// What editors leave around a file: a byte order mark before it, blank lines after it.
TEST(PicLoader, ByteOrderMarkAndTrailingBlankLinesLoad) {
    Bench b;
    const std::string file = TempFile("editor.hex", "\xEF\xBB\xBF" + kNewFirmware + "\r\n\r\n");
    EXPECT_EQ(b.jobs.StartDownload(file), Jobs::kOk) << ::testing::PrintToString(b.status.lines);
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
}

// The file's own revision text: the boot loader's identity is refused before anything is
// sent; a firmware that cannot be programmed in the field again is loaded only when confirmed.
TEST(PicLoader, TheFilesRevisionIsCheckedBeforeTheLoad) {
    {
        Bench b;
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(b.jobs.StartDownload(TempFile("id.hex", sim::PicFirmwareHex("7730618-007"))),
                  Jobs::kBootLoaderFile);
        EXPECT_EQ(b.status.lines.back(), Jobs::kBootLoaderFileStatus);
        EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{Jobs::kBootLoaderFileMessage});
        EXPECT_EQ(b.sim.Mark(), mark);
    }
    const std::string old = TempFile("old.hex", sim::PicFirmwareHex("7730617-005"));
    {
        Bench b;
        b.sim.messages.answers = {MessageBoxes::Answer::No};
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(b.jobs.StartDownload(old), Jobs::kDeclined);
        ASSERT_EQ(b.sim.messages.shown.size(), 1u);
        EXPECT_EQ(b.sim.messages.shown[0].text, Jobs::kLastProgrammableQuestion);
        EXPECT_EQ(b.sim.messages.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        EXPECT_EQ(b.sim.Mark(), mark);
    }
    Bench b;
    b.sim.messages.answers = {MessageBoxes::Answer::Yes};
    EXPECT_EQ(b.jobs.StartDownload(old), Jobs::kOk) << ::testing::PrintToString(b.status.lines);
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-005 (I/O Client)");
}

// A firmware whose revision text begins with the boot loader's identity is still a firmware:
// it answers in the firmware's form, and takes commands and loads.
TEST(PicLoader, ARunningFirmwareIsNeverTakenForTheBootLoader) {
    Bench b(Coproc(sim::CoprocFirmware::Current, "7730618-007"));
    EXPECT_EQ(b.jobs.ReadRevision(), Jobs::kOk);
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730618-007 (I/O Client)");
    EXPECT_FALSE(b.sim.Model().IsIoBootLoaderRunning());
    EXPECT_EQ(b.jobs.Restart(true), Jobs::kOk);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().ColdRestarts(), 1u);
    EXPECT_EQ(b.jobs.StartDownload(TempFile("over.hex", kNewFirmware)), Jobs::kOk)
        << ::testing::PrintToString(b.status.lines);
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
}

// A run killed in the middle of a record leaves the device passing the line through to a boot
// loader that holds the start of a record. The next session ends the pass-through, finds the
// boot loader, fills the record up and loads.
TEST(PicLoader, ALoadCutOffByAKilledRunIsRecovered) {
    struct Case {
        const char* name;
        bool keepsRecordOverBreak;
        uint32_t idleMs;  // before the next run
    };
    const Case cases[] = {
        {"the break resets the boot loader", false, 0},
        {"the boot loader keeps its record over a break", true, 0},
        {"the pass-through timed out meanwhile", true, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.sim.Coprocessor()->BootLoader().SetKeepsRecordOverBreak(c.keepsRecordOverBreak);
        CISMDevice& model = b.sim.Model();
        ASSERT_EQ(model.ReadDeviceInfo(), 0);
        ASSERT_EQ(model.WriteIoClientOption(Jobs::kEnterProgramming), 0);
        ASSERT_EQ(model.StartPassThrough(50, Jobs::kPassThroughBaudCode, 1, 0), 0);
        MSP_Comm& port = model.GetPort();
        const LineSettings saved = port.GetLineSettings();
        port.SetLineSettings({Jobs::kPassThroughRate, 8, Parity::None, StopBits::One});
        ASSERT_EQ(port.Open(false), 0);
        const std::string start = "WBLDR0";
        port.Write(reinterpret_cast<const uint8_t*>(start.data()), start.size());
        ASSERT_EQ(port.WaitForBytes(1, 1000), 1u);
        const std::string half = ":1008000037373330";
        port.Write(reinterpret_cast<const uint8_t*>(half.data()), half.size());
        b.sim.Clock().SleepMs(10);
        // The next program opens the port at the link's rate, knowing nothing of all this.
        port.SetLineSettings(saved);
        ASSERT_EQ(port.Open(false), 0);
        b.sim.Clock().SleepMs(c.idleMs);
        ASSERT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::BootLoader);

        b.jobs.EndLeftoverPassThrough();
        const uint64_t before = b.sim.Clock().NowUs();
        EXPECT_EQ(b.jobs.ReadRevision(), Jobs::kOk);
        EXPECT_LT(b.sim.Clock().NowUs() - before, 3'000'000u);
        EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730618-002 (Boot Loader)");
        EXPECT_EQ(b.jobs.StartDownload(TempFile("again.hex", kNewFirmware)), Jobs::kOk)
            << ::testing::PrintToString(b.status.lines);
        EXPECT_EQ(b.jobs.StartsSent(), 1u);
        EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
        EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::Current);
    }
}

// A file that verifies but leaves no firmware that starts is no success.
TEST(PicLoader, ACoprocessorStillInItsBootLoaderAfterTheLoadIsAFailure) {
    Bench b;
    // Program data without a revision text at 0x0800: the boot loader does not start it.
    const std::string file = TempFile("norev.hex", sim::PicFirmwareHex("", 0x1000, 256));
    EXPECT_EQ(b.jobs.StartDownload(file), Jobs::kStillInBootLoader)
        << ::testing::PrintToString(b.status.lines);
    EXPECT_TRUE(b.status.Has(Jobs::kVerifiedOk));
    EXPECT_EQ(b.status.lines.back(), Jobs::kStillInBootLoaderStatus);
}

TEST(PicLoader, EraseAndRestartsReachTheCoprocessor) {
    Bench b;
    b.sim.messages.answers = {MessageBoxes::Answer::Cancel};
    EXPECT_EQ(b.jobs.Erase(), Jobs::kDeclined);
    EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::Current);
    ASSERT_EQ(b.sim.messages.shown.size(), 1u);
    EXPECT_EQ(b.sim.messages.shown[0].buttons, MessageBoxes::Buttons::YesNoCancel);

    EXPECT_EQ(b.jobs.Restart(false), Jobs::kOk);
    EXPECT_EQ(b.jobs.Restart(true), Jobs::kOk);
    EXPECT_EQ(b.status.lines.back(), Jobs::kOkStatus);
    EXPECT_TRUE(b.status.Has(Jobs::kResetting));
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().WarmRestarts(), 1u);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().ColdRestarts(), 1u);

    EXPECT_EQ(b.jobs.Erase(), Jobs::kOk);  // the script has run out: Yes
    EXPECT_TRUE(b.status.Has(Jobs::kErasing));
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730618-002 (Boot Loader)");
    EXPECT_FALSE(b.sim.Coprocessor()->BootLoader().ProgramPresent());

    // The boot loader takes neither command: it is said, and nothing is asked or sent.
    b.sim.messages.shown.clear();
    EXPECT_EQ(b.jobs.Erase(), Jobs::kInBootLoader);
    EXPECT_EQ(b.status.lines.back(), Jobs::kInBootLoaderEraseStatus);
    EXPECT_TRUE(b.sim.messages.shown.empty());
    for (bool cold : {false, true}) {
        EXPECT_EQ(b.jobs.Restart(cold), Jobs::kInBootLoader);
        EXPECT_EQ(b.status.lines.back(), Jobs::kInBootLoaderResetStatus);
    }
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().WarmRestarts(), 1u);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().ColdRestarts(), 1u);

    // A refused command is reported with its message.
    b.sim.Device().SetRefusal(0x0D, 0xA0);
    b.sim.Coprocessor()->SetFirmware(sim::CoprocFirmware::Current);
    b.sim.messages.shown.clear();
    EXPECT_EQ(b.jobs.Restart(true), Jobs::kCommandFailed);
    EXPECT_EQ(b.status.lines.back(), Jobs::kCommandFailedStatus);
    EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{Jobs::kResetFailedMessage});
}

TEST(PicLoader, ChecksumMismatchFailsTheVerify) {
    Bench b;
    // The end record's answer is spoiled on its way back: its sum no longer matches.
    b.status.hooks[Jobs::kLoadComplete] = [&] {
        sim::LineFaults faults;
        faults.bytes.push_back({sim::LineFaults::Kind::Corrupt, sim::Direction::ToHost, 2, 0x01});
        b.Line().SetFaults(faults);
    };
    EXPECT_EQ(b.jobs.StartDownload(TempFile("verify.hex", kNewFirmware)), Jobs::kVerifyFailed);
    EXPECT_TRUE(b.status.Has(Jobs::kVerifyFailedStatus));
    EXPECT_FALSE(b.sim.Device().InPassThrough());
}

// The simulated boot loader reports the sum of its memory: where records overlap, the bytes
// it keeps, not the bytes it was sent.
TEST(PicLoader, SimulatedBootLoaderSumsItsMemory) {
    struct Collect final : sim::ByteSink {
        void Send(const uint8_t* data, size_t count, uint64_t) override {
            text.append(reinterpret_cast<const char*>(data), count);
        }
        std::string text;
    } out;
    sim::PicBootLoader boot(true, {});
    const uint8_t first[] = {1, 2, 3, 4};
    const uint8_t second[] = {9, 9};
    const uint8_t check[] = {0x55, 0xAA};
    std::string sent = std::string(sim::PicBootLoader::kStart) +
                       FormatHexDataRecord(0x0800, first, 4) +
                       FormatHexDataRecord(0x0801, second, 2) +
                       FormatHexDataRecord(0x0900, check, 2) + kHexEndRecord;
    uint64_t at = 0;
    for (char c : sent)
        boot.OnCharacter(static_cast<uint8_t>(c), at += 300, out);
    boot.AdvanceTo(at + 100'000, out);
    ASSERT_GE(out.text.size(), 3u);
    const std::string answer = out.text.substr(out.text.size() - 3);
    ASSERT_EQ(answer[0], 'V');
    // Memory 01 09 09 04 at 0x0800: 0x17, less the check word; the bytes sent would give 0x1C.
    EXPECT_EQ(static_cast<uint8_t>(answer[1]) | static_cast<uint8_t>(answer[2]) << 8, 0x17);
}

}  // namespace
}  // namespace kestrune
