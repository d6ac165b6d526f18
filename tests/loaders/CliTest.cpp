// "kestrune detect" and "kestrune flash" in real time against the simulated chip served over
// RFC 2217 on a loopback port.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/DetectCommand.h"
#include "cli/FlashCommand.h"
#include "formats/TiTxt.h"
#include "profile/QtProfile.h"
#include "sim/DevSimServer.h"
#include "sim/bsl/Msp430Chip.h"
#include "tests/support/HookedStream.h"

namespace kestrune {
namespace {

// One simulated chip served in real time for the life of the object.
class ServedChip {
public:
    explicit ServedChip(const sim::DeviceConfig& config,
                        const std::function<void(sim::Msp430Chip&)>& prepare = {})
        : ServedChip(Prepared(config, prepare), nullptr) {}
    // Another peer in the chip's place.
    explicit ServedChip(std::shared_ptr<sim::SerialPeer> peer) : ServedChip(nullptr, peer) {}
    ServedChip(std::shared_ptr<sim::Msp430Chip> chip, std::shared_ptr<sim::SerialPeer> peer)
        : chip_(std::move(chip)), peer_(peer ? peer : chip_), server_({Served()}) {
        std::string error;
        started_ = server_.Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            thread_ = std::thread([this] { server_.Run(); });
    }
    ~ServedChip() { Stop(); }
    void Stop() {
        if (thread_.joinable()) {
            server_.Stop();
            thread_.join();
        }
    }
    std::string Url() const { return started_ ? server_.Urls().front() : "rfc2217://0:0"; }
    // Only after Stop: the server thread owns the chip while it runs.
    sim::Msp430Chip& Chip() { return *chip_; }

private:
    static std::shared_ptr<sim::Msp430Chip> Prepared(
        const sim::DeviceConfig& config, const std::function<void(sim::Msp430Chip&)>& prepare) {
        auto chip = std::make_shared<sim::Msp430Chip>(config);
        if (prepare)
            prepare(*chip);
        return chip;
    }
    sim::ServedDevice Served() {
        sim::ServedDevice served;
        served.peer = peer_;
        return served;
    }

    std::shared_ptr<sim::Msp430Chip> chip_;
    std::shared_ptr<sim::SerialPeer> peer_;
    sim::DevSimServer server_;
    bool started_ = false;
    std::thread thread_;
};

struct CommandRun {
    int code = -1;
    std::string out, err;
};

// terminal: standard error is a terminal, which the progress bar needs.
CommandRun RunCommand(const cli::Command& command, const std::vector<std::string>& args,
                      test::HookedStream* hooked = nullptr, bool terminal = false) {
    test::HookedStream out;
    std::ostringstream err;
    cli::CommandContext context{hooked ? *hooked : out, err};
    context.errIsTerminal = terminal;
    CommandRun run;
    run.code = command.run(args, context);
    run.out = hooked ? hooked->Text() : out.Text();
    run.err = err.str();
    return run;
}

// Answers the boot loader's sync and every frame with an acknowledgement and keeps nothing:
// only reading the flash back shows that nothing was written.
class AcknowledgeOnly final : public sim::SerialPeer {
public:
    LineSettings UartSettings() const override {
        return LineSettings{9600, 8, Parity::Even, StopBits::One};
    }
    void OnModemLines(bool, bool rts, uint64_t, sim::ByteSink&) override {
        if (rts) {  // held in reset: it starts afresh
            frame_.clear();
            synced_ = false;
        }
    }
    void OnCharacter(uint8_t c, uint64_t atUs, sim::ByteSink& out) override {
        if (frame_.empty() && (c != 0x80 || !synced_)) {
            synced_ = c == 0x80;
            if (synced_)
                Acknowledge(atUs, out);
            return;
        }
        frame_.push_back(c);
        if (frame_.size() >= 4 && frame_.size() == 6u + frame_[2]) {
            frame_.clear();
            synced_ = false;
            Acknowledge(atUs, out);
        }
    }

private:
    static void Acknowledge(uint64_t atUs, sim::ByteSink& out) {
        const uint8_t ack = 0x90;
        out.Send(&ack, 1, atUs);
    }
    std::vector<uint8_t> frame_;
    bool synced_ = false;
};

std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("kestrune_cli_" + std::to_string(::getpid()) + "_" + name);
}

// A small firmware that reports revision.
std::vector<MemorySegment> Firmware(const std::string& revision) {
    MemorySegment code{0xFE00, {}};
    const std::string tag = std::string(sim::Msp430Memory::kRevisionTag) + revision;
    code.bytes.assign(tag.begin(), tag.end());
    code.bytes.resize(512 - 32, 0x3C);
    code.bytes[tag.size()] = 0;
    return {code, MemorySegment{0xFFE0, std::vector<uint8_t>(32, 0xFE)}};
}

TEST(LoadersCli, FlashLoadsAndStartsTheNewFirmware) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.revision = "1.00";
    ServedChip served(config);
    const auto file = TempPath("load.txt");
    std::ofstream(file, std::ios::binary) << FormatTiTxt(Firmware("4.56"));

    const CommandRun load =
        RunCommand(cli::FlashCommand(), {"--port", served.Url(), file.string()}, nullptr, true);
    std::filesystem::remove(file);
    EXPECT_EQ(load.code, 0) << load.out << load.err;
    EXPECT_NE(load.out.find("In Boot Loader..."), std::string::npos) << load.out;
    // The bar goes to the terminal on standard error; standard output keeps the lines.
    EXPECT_NE(load.err.find("] 100%  512 bytes"), std::string::npos) << load.err;
    EXPECT_EQ(load.out.find('\r'), std::string::npos) << load.out;
    EXPECT_NE(load.out.find("Load Complete."), std::string::npos) << load.out;
    // Read back and compared by default.
    EXPECT_NE(load.out.find("Flash Verify Ok..."), std::string::npos) << load.out;

    served.Stop();
    ASSERT_NE(served.Chip().Firmware(), nullptr);
    EXPECT_EQ(served.Chip().Firmware()->Config().revision, "4.56");
}

// Acknowledgements alone prove nothing: the load is read back, and without the read-back the
// command says the load is not verified.
TEST(LoadersCli, FlashVerifiesWhatItLoaded) {
    const auto file = TempPath("acked.txt");
    std::ofstream(file, std::ios::binary) << FormatTiTxt(Firmware("4.56"));
    {
        ServedChip served(std::make_shared<AcknowledgeOnly>());
        const CommandRun run =
            RunCommand(cli::FlashCommand(), {"--port", served.Url(), file.string()});
        EXPECT_EQ(run.code, cli::kExitFailed) << run.out << run.err;
        EXPECT_NE(run.out.find("Load Complete."), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("Error Verifying Flash"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("stays in its boot loader"), std::string::npos) << run.err;
    }
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    ServedChip served(config);
    const CommandRun run =
        RunCommand(cli::FlashCommand(), {"--port", served.Url(), file.string(), "--no-verify"});
    std::filesystem::remove(file);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Verifying"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Loaded, not verified.\n"), std::string::npos) << run.out;
    // No terminal: no progress bar, on either stream (a log gets only the lines).
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    served.Stop();
    ASSERT_NE(served.Chip().Firmware(), nullptr);
    EXPECT_EQ(served.Chip().Firmware()->Config().revision, "4.56");
}

// The file is read once: one replaced while the load runs changes nothing of it.
TEST(LoadersCli, FlashLoadsTheBytesItChecked) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    ServedChip served(config);
    const auto file = TempPath("replaced.txt");
    std::ofstream(file, std::ios::binary) << FormatTiTxt(Firmware("4.56"));
    test::HookedStream out;
    out.When("In Boot Loader...", [&file] {
        // No vectors: a device loaded with this could not start.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "@F000\r\n3C 3C\r\nq\r\n";
    });
    const CommandRun run =
        RunCommand(cli::FlashCommand(), {"--port", served.Url(), file.string()}, &out);
    std::filesystem::remove(file);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    served.Stop();
    ASSERT_NE(served.Chip().Firmware(), nullptr);
    EXPECT_EQ(served.Chip().Firmware()->Config().revision, "4.56");
}

// The first Ctrl-C: before the erase the device gets its firmware back; after it the load goes
// on to its end. Either way the command says what it did and exits 1.
TEST(LoadersCli, FlashFinishesOrUndoesItsStepOnCtrlC) {
    struct Case {
        const char* at;
        const char* says;
        const char* runs;  // the firmware the device runs afterwards
    };
    const Case cases[] = {
        {"In Boot Loader...", "interrupted; nothing was changed", "1.00"},
        {"Erasing Flash...", "interrupted after the erase; the load was carried on", "4.56"},
    };
    const auto file = TempPath("interrupted.txt");
    std::ofstream(file, std::ios::binary) << FormatTiTxt(Firmware("4.56"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.revision = "1.00";
        ServedChip served(config);
        test::HookedStream out;
        out.When(c.at, [] { std::raise(SIGINT); });
        const CommandRun run =
            RunCommand(cli::FlashCommand(), {"--port", served.Url(), file.string()}, &out);
        EXPECT_EQ(run.code, cli::kExitFailed) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        served.Stop();
        ASSERT_NE(served.Chip().Firmware(), nullptr);
        EXPECT_EQ(served.Chip().Firmware()->Config().revision, c.runs);
    }
    std::filesystem::remove(file);
}

TEST(LoadersCli, FlashVerifyComparesAndRestartsTheFirmware) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    const auto image = Firmware("7.00");
    const auto file = TempPath("verify.txt");
    std::ofstream(file, std::ios::binary) << FormatTiTxt(image);
    ServedChip served(config, [&image](sim::Msp430Chip& c) {
        c.Memory().MassErase();
        for (const MemorySegment& s : image)
            c.Memory().Write(s.address, s.bytes);
    });
    const CommandRun ok =
        RunCommand(cli::FlashCommand(), {file.string(), "--verify", "--port=" + served.Url()});
    EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("Flash Verify Ok..."), std::string::npos) << ok.out;

    std::ofstream(file, std::ios::binary | std::ios::trunc) << FormatTiTxt(Firmware("7.01"));
    const CommandRun differs =
        RunCommand(cli::FlashCommand(), {"--verify", "--port", served.Url(), file.string()});
    std::filesystem::remove(file);
    EXPECT_EQ(differs.code, cli::kExitFailed);
    EXPECT_NE(differs.err.find("Error Verifying Flash... (difference at 0x"), std::string::npos)
        << differs.err;

    // Other interrupt vectors: the boot loader refuses them as the password, which says that
    // the chip holds other firmware.
    auto other = Firmware("7.00");
    other.back().bytes.assign(32, 0xFC);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << FormatTiTxt(other);
    const CommandRun foreign =
        RunCommand(cli::FlashCommand(), {"--verify", "--port", served.Url(), file.string()});
    std::filesystem::remove(file);
    EXPECT_EQ(foreign.code, cli::kExitFailed);
    EXPECT_NE(
        foreign.err.find("kestrune flash: the device holds other firmware than " + file.string()),
        std::string::npos)
        << foreign.err;
    served.Stop();
    EXPECT_NE(served.Chip().Firmware(), nullptr);
}

TEST(LoadersCli, DetectFindsTheRateAndRemembersItInTheProfile) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(1);
    config.maintBaud = 19200;
    config.bootLoaderWired = false;  // no restart wait: the check fails at once
    ServedChip served(config);
    const auto ini = TempPath("profile.ini");

    const CommandRun run =
        RunCommand(cli::DetectCommand(), {"--port", served.Url(), "--profile", ini.string()});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Status: Connecting - Trying " + served.Url() + " at 19200 baud"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Device found on " + served.Url() + " at 19200 baud"), std::string::npos)
        << run.out;

    QtProfile profile(QtProfile::IniFile{QString::fromStdString(ini.string())});
    EXPECT_EQ(profile.GetProfileString("Settings", "Port", ""), served.Url());
    const std::string settings = profile.GetProfileString("Settings", "CommSettings", "");
    EXPECT_NE(settings.find(" 19200 8 0 0"), std::string::npos) << settings;
    EXPECT_EQ(profile.GetProfileInt("Settings", "AutoPort", 999), 999);
    std::filesystem::remove(ini);
}

// A profile that is a FIFO would block its reader for ever: detect refuses it at once, names it
// and touches no port.
TEST(LoadersCli, DetectRefusesAProfileThatIsNotARegularFile) {
    const auto fifo = TempPath("profile.fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CommandRun run =
        RunCommand(cli::DetectCommand(), {"--port", "sim:nothing", "--profile", fifo.string()});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.err.find(fifo.string() + " is not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Trying"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    std::filesystem::remove(fifo);
}

// A line of noise that answers every byte at 9600 baud with the byte a ping is answered with.
class PingEcho final : public sim::SerialPeer {
public:
    LineSettings UartSettings() const override { return LineSettings{9600}; }
    void OnCharacter(uint8_t, uint64_t atUs, sim::ByteSink& out) override {
        const uint8_t answer = 0x90;
        out.Send(&answer, 1, atUs);
    }
};

// detect remembers where a device answered, and only a device that answered a framed request;
// its profile file is made when it does not exist, and only ever as a regular file.
TEST(LoadersCli, DetectRemembersOnlyAConfirmedDevice) {
    struct Case {
        const char* name;
        bool noise;         // the line answers pings only
        bool existingLink;  // --profile names a symbolic link
        int code;
        const char* says;  // in standard error
        bool remembered;   // "Port" is the served port afterwards
    };
    const Case cases[] = {
        {"a device answering at once", false, false, 0, "", true},
        {"noise answering the pings", true, false, 1, "no device answered on any port", false},
        {"a profile that is a link", false, true, 2, "is a symbolic link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeviceConfig config = sim::DefaultDeviceConfig(1);
        config.bootLoaderWired = false;
        const std::unique_ptr<ServedChip> served =
            c.noise ? std::make_unique<ServedChip>(std::make_shared<PingEcho>())
                    : std::make_unique<ServedChip>(config);
        const auto ini = TempPath("detect.ini");
        const auto target = TempPath("elsewhere.ini");
        std::filesystem::remove(ini);
        if (c.existingLink) {
            std::ofstream(target) << "[Settings]\n";
            std::filesystem::create_symlink(target, ini);
        } else if (c.noise) {
            // Only the port given: the machine's own ports are not searched.
            QtProfile(QtProfile::IniFile{QString::fromStdString(ini.string())})
                .WriteProfileInt("Settings", "AutoPort", 0);
        }
        const CommandRun run =
            RunCommand(cli::DetectCommand(), {"--port", served->Url(), "--profile", ini.string()});
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Device found") != std::string::npos, c.code == 0) << run.out;
        if (c.existingLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(ini));
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Settings]\n");
        } else {
            const QtProfile profile(QtProfile::IniFile{QString::fromStdString(ini.string())});
            EXPECT_EQ(profile.GetProfileString("Settings", "Port", "") == served->Url(),
                      c.remembered);
            EXPECT_EQ(std::filesystem::is_regular_file(ini), c.remembered || c.noise);
        }
        std::filesystem::remove(ini);
        std::filesystem::remove(target);
    }
}

TEST(LoadersCli, FlashChecksTheFileBeforeTouchingThePort) {
    const auto file = TempPath("truncated.txt");
    std::ofstream(file, std::ios::binary) << "@F000\r\n01 02\r\n";
    // The port does not exist: a bad file is reported before any attempt to open it.
    const CommandRun run =
        RunCommand(cli::FlashCommand(), {"--port", "rfc2217://127.0.0.1:1", file.string()});
    std::filesystem::remove(file);
    EXPECT_EQ(run.code, cli::kExitFailed);
    EXPECT_NE(run.err.find("truncated"), std::string::npos) << run.err;
}

TEST(LoadersCli, ABadFileLeavesTheDeviceWithItsOldFirmware) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.revision = "1.00";
    ServedChip served(config);
    const auto dir = TempPath("bad");
    std::filesystem::create_directories(dir / "patch" / "PATCH.TXT");  // a folder, not a file
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    const std::string good = FormatTiTxt(Firmware("9.99"));
    struct Case {
        const char* what;
        std::string text;  // written to the file unless path is given
        std::string path;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"past 0xFFFF", good.substr(0, good.size() - 3) + "01 02\r\nq\r\n", {}, {}},
        {"RAM only", "@0200\n01 02\nq\n", {}, {}},
        {"gap region", "@0A00\n01\n" + good.substr(good.find("@FFE0")), {}, {}},
        {"only q", "q\n", {}, {}},
        {"no vectors", good.substr(0, good.find("@FFE0")) + "q\r\n", {}, {}},
        {"two joined", good + good, {}, {}},
        {"a directory", {}, dir.string(), {}},
        {"/dev/zero", {}, "/dev/zero", {}},
        {"a FIFO", {}, (dir / "fifo.txt").string(), {}},
        {"PATCH.TXT a directory", good, {}, {"--patch-dir", (dir / "patch").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        if (path.empty()) {
            path = (dir / "fw.txt").string();
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        }
        std::vector<std::string> args = {"--port", served.Url(), path};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandRun run = RunCommand(cli::FlashCommand(), args);
        EXPECT_EQ(run.code, cli::kExitFailed) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("kestrune flash: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out.find("Erasing"), std::string::npos) << run.out;
    }
    std::filesystem::remove_all(dir);
    served.Stop();
    ASSERT_NE(served.Chip().Firmware(), nullptr);
    EXPECT_EQ(served.Chip().Firmware()->Config().revision, "1.00");
}

TEST(LoadersCli, AnOldBootLoaderWithoutItsPatchIsNotErased) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.revision = "1.00";
    config.bootLoaderVersion = 0x0110;
    std::array<uint8_t, 32> vectors{};
    ServedChip served(config, [&vectors](sim::Msp430Chip& c) { vectors = c.Memory().Vectors(); });
    const auto dir = TempPath("nopatch");
    std::filesystem::create_directories(dir);
    // New firmware with the vectors the device runs now, so the loader can be asked its version.
    std::vector<MemorySegment> image = Firmware("2.00");
    image.back().bytes.assign(vectors.begin(), vectors.end());
    const auto file = dir / "fw.txt";
    std::ofstream(file, std::ios::binary) << FormatTiTxt(image);

    const CommandRun run = RunCommand(
        cli::FlashCommand(), {"--port", served.Url(), file.string(), "--patch-dir", dir.string()});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(run.code, cli::kExitFailed) << run.out << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("needs its patch " + (dir / "PATCH.TXT").string()), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("\nErasing Flash..."), std::string::npos) << run.out;
    served.Stop();
    ASSERT_NE(served.Chip().Firmware(), nullptr);
    EXPECT_EQ(served.Chip().Firmware()->Config().revision, "1.00");
}

TEST(LoadersCli, FlashRefusesABadCommandLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"fw.txt"},
        {"--port", "COM1"},
        {"--port", "COM1", "a.txt", "b.txt"},
        {"--port", "COM1", "a.txt", "--fast"},
        {"a.txt", "--port"},
    };
    for (const auto& args : cases) {
        const CommandRun run = RunCommand(cli::FlashCommand(), args);
        EXPECT_EQ(run.code, cli::kExitUsage) << args.size();
        EXPECT_EQ(run.err.rfind("kestrune flash: ", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace kestrune
