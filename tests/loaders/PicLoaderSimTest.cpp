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
        if (onPosition)
            onPosition(position);
    }
    int range = 0;
    int position = -1;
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
    EXPECT_EQ(b.progress.range, 16 * static_cast<int>(b.jobs.Image().LineCount()));
    EXPECT_EQ(b.progress.position, 0);  // back to 0 after the load
    // The pass-through ended by the break and the link is back at its settings.
    EXPECT_FALSE(b.sim.Device().InPassThrough());
    EXPECT_EQ(b.sim.Device().LastPassThroughExit(), sim::Device::PassThroughExit::Break);
    EXPECT_EQ(b.sim.Model().GetPort().GetBaudRate(), 9600);
    EXPECT_EQ(b.sim.Coprocessor()->Firmware(), sim::CoprocFirmware::Current);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().RecordsProgrammed(), 2048u / 16);
}

TEST(PicLoader, DigitBeforeFirstRequestGetsTheStartAgain) {
    Bench b;
    // The second start character reaches the coprocessor spoiled; it answers with a digit.
    b.status.hooks[Jobs::kLoadingFlash] = [&] {
        sim::LineFaults faults;
        faults.bytes.push_back({sim::LineFaults::Kind::Corrupt, sim::Direction::ToDevice, 2, 0x01});
        b.Line().SetFaults(faults);
    };
    EXPECT_EQ(b.jobs.StartDownload(TempFile("digit.hex", kNewFirmware)), Jobs::kOk);
    EXPECT_EQ(b.jobs.StartsSent(), 2u);
    EXPECT_EQ(b.sim.Coprocessor()->BootLoader().StartsHeard(), 1u);
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730617-007 (I/O Client)");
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
    EXPECT_EQ(b.status.lines.back(), "PIC revision:  7730618-002 (Boot Loader)");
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

TEST(PicLoader, BadFileIsRefusedBeforeTheDeviceIsTouched) {
    struct Case {
        std::string content;
        int result;
        const char* status;
    };
    const Case cases[] = {
        {"0408000001020304EA\r\n" + kNewFirmware, Jobs::kUnrecognizedRecord,
         Jobs::kUnrecognizedStatus},
        {kNewFirmware + ":040800000102030aE4\r\n", Jobs::kBadRecord, Jobs::kBadRecordStatus},
    };
    for (const Case& c : cases) {
        Bench b;
        const size_t mark = b.sim.Mark();
        EXPECT_EQ(b.jobs.StartDownload(TempFile("bad.hex", c.content)), c.result);
        EXPECT_EQ(b.status.lines, (std::vector<std::string>{Jobs::kReadingFile, c.status}));
        EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{Jobs::kNotHexMessage});
        EXPECT_EQ(b.sim.Mark(), mark);
    }
    Bench b;
    EXPECT_EQ(b.jobs.StartDownload("/nonexistent/firmware.hex"), Jobs::kCannotOpenFile);
    EXPECT_EQ(b.status.lines.back(), Jobs::kCannotOpenFileStatus);
    EXPECT_EQ(b.sim.messages.Texts(), std::vector<std::string>{Jobs::kCannotOpenFileMessage});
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

}  // namespace
}  // namespace kestrune
