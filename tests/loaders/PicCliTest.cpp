// "kestrune pic" in real time against the simulated wireless I/O client served over RFC 2217
// on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "cli/PicCommand.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "loaders/pic/PicLoaderJobs.h"
#include "sim/DevSimServer.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "sim/device/Device.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/AdminPassword.h"
#include "tests/support/HookedStream.h"

namespace kestrune {
namespace {

// A wireless I/O client with its coprocessor, served in real time for the life of the object.
class ServedClient {
public:
    explicit ServedClient(sim::CoprocFirmware firmware = sim::CoprocFirmware::Current,
                          const sim::LineFaults& faults = {})
        : firmware_(firmware), faults_(faults), server_({Served()}) {
        std::string error;
        started_ = server_.Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            thread_ = std::thread([this] { server_.Run(); });
    }
    ~ServedClient() { Stop(); }
    void Stop() {
        if (thread_.joinable()) {
            server_.Stop();
            thread_.join();
        }
    }
    std::string Url() const { return started_ ? server_.Urls().front() : "rfc2217://0:0"; }
    // Only after Stop: the server thread owns the parts while it runs.
    sim::Coprocessor& Coprocessor() { return *coprocessor_; }
    const sim::Device& Device() const { return *device_; }

private:
    sim::ServedDevice Served() {
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        auto device = std::make_shared<sim::Device>(config);
        device_ = device;
        sim::CoprocConfig coproc = sim::CoprocConfigFrom(config.io);
        coproc.firmware = firmware_;
        coprocessor_ = std::make_shared<sim::Coprocessor>(coproc);
        coprocessor_->BootLoader().SetKeepsRecordOverBreak(true);
        device->AttachDeviceSide(coprocessor_);
        device->AttachIoClient(coprocessor_);
        sim::ServedDevice served;
        served.peer = device;
        served.faults = faults_;
        return served;
    }

    sim::CoprocFirmware firmware_;
    sim::LineFaults faults_;
    std::shared_ptr<sim::Device> device_;
    std::shared_ptr<sim::Coprocessor> coprocessor_;
    sim::DevSimServer server_;
    bool started_ = false;
    std::thread thread_;
};

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The administrator password of the tests' own table.
const test::AdminPassword& Admin() {
    static const test::AdminPassword admin;
    return admin;
}

// Runs "kestrune pic ARGS"; erase, reset and load get the administrator password on standard
// input.
Outcome Pic(std::vector<std::string> args, test::HookedStream* hooked = nullptr) {
    test::HookedStream out;
    std::ostringstream err;
    std::istringstream in(std::string(test::AdminPassword::kPassword) + "\n");
    cli::CommandContext context{hooked ? *hooked : out, err};
    context.in = &in;
    context.passwords = Admin().Settings();
    if (!args.empty() && args[0] != "revision")
        args.push_back("--password-stdin");
    const int code = cli::PicCommand().run(args, context);
    return {code, hooked ? hooked->Text() : out.Text(), err.str()};
}

std::string HexFile(const std::string& content) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrune_pic_cli_" + std::to_string(::getpid()) + ".hex");
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

TEST(PicCli, LoadsVerifiesAndReadsTheRevision) {
    ServedClient client;
    const std::string file = HexFile(sim::PicFirmwareHex("7730617-008", 0x0800, 512));
    const Outcome load = Pic({"load", file, "--port", client.Url()});
    EXPECT_EQ(load.code, 0) << load.out << load.err;
    EXPECT_NE(load.out.find("Verified OK\n"), std::string::npos) << load.out;
    EXPECT_NE(load.out.find("PIC revision:  7730617-008 (I/O Client)\n"), std::string::npos);
    const Outcome revision = Pic({"revision", "--port", client.Url()});
    EXPECT_EQ(revision.code, 0) << revision.err;
    EXPECT_NE(revision.out.find("PIC revision:  7730617-008 (I/O Client)"), std::string::npos);
    const Outcome reset = Pic({"reset", "--cold", "--port", client.Url()});
    EXPECT_EQ(reset.code, 0) << reset.err;
    // Erase asks; without --yes and without a terminal to answer on nothing is erased.
    const Outcome erase = Pic({"erase", "--port", client.Url()});
    EXPECT_EQ(erase.code, 1);
    EXPECT_NE(erase.err.find("not confirmed"), std::string::npos) << erase.err;
    EXPECT_NE(erase.err.find("kestrune pic erase: not erased\n"), std::string::npos) << erase.err;
    client.Stop();
    EXPECT_EQ(client.Coprocessor().BootLoader().ColdRestarts(), 1u);
    EXPECT_TRUE(client.Coprocessor().BootLoader().ProgramPresent());
}

TEST(PicCli, RefusesBadFilesAndUsage) {
    // A bad file is refused before the port is opened: this port does not exist.
    for (const char* content : {":040800000102030aE4\r\n:00000001FF\r\n", ":00000001FF\r\n", ""}) {
        const Outcome bad = Pic({"load", HexFile(content), "--port", "rfc2217://127.0.0.1:1"});
        EXPECT_EQ(bad.code, 1);
        EXPECT_EQ(bad.err.find("cannot open port"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find(".hex: "), std::string::npos) << bad.err;
    }
    EXPECT_EQ(Pic({"reset", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"revision", "--warm", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"load", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"revision"}).code, 2);
    EXPECT_EQ(Pic({"frobnicate", "--port", "x"}).code, 2);
}

// The boot loader takes no erase and no restart: the commands say so and exit 1.
TEST(PicCli, CommandsTheBootLoaderCannotTakeFail) {
    ServedClient client(sim::CoprocFirmware::BootLoader);
    const Outcome erase = Pic({"erase", "--yes", "--port", client.Url()});
    EXPECT_EQ(erase.code, 1);
    EXPECT_NE(erase.out.find("in its boot loader: nothing was erased"), std::string::npos)
        << erase.out;
    EXPECT_EQ(erase.out.find("\nOK\n"), std::string::npos) << erase.out;
    const Outcome reset = Pic({"reset", "--cold", "--port", client.Url()});
    EXPECT_EQ(reset.code, 1);
    EXPECT_NE(reset.out.find("takes no restart: nothing was sent"), std::string::npos) << reset.out;
    client.Stop();
    EXPECT_EQ(client.Coprocessor().BootLoader().ColdRestarts(), 0u);
}

// A run killed in the middle of a record left the device passing the line through to a boot
// loader that holds part of a record: the next commands work at once.
TEST(PicCli, ALoadKilledMidRecordIsRecoveredByTheNextRun) {
    ServedClient client;
    {
        MemoryProfile profile;
        profile.WriteProfileString("Settings", "Port", client.Url());
        profile.WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
        SilentStatusLine status;
        test::ScriptedMessageBoxes messages;
        CISMDevice model(DeviceServices{SystemClock::Instance(), profile, status, messages});
        ASSERT_EQ(model.GetPort().Open(false), 0);
        ASSERT_EQ(model.WriteIoClientOption(PicLoaderJobs::kEnterProgramming), 0);
        ASSERT_EQ(model.StartPassThrough(50, PicLoaderJobs::kPassThroughBaudCode, 1, 0), 0);
        MSP_Comm& port = model.GetPort();
        port.SetLineSettings({PicLoaderJobs::kPassThroughRate, 8, Parity::None, StopBits::One});
        ASSERT_EQ(port.Open(false), 0);
        const std::string sent = "WBLDR0:1008000037";
        port.Write(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The program dies here: no break, no goodbye.
    }
    const auto start = std::chrono::steady_clock::now();
    const Outcome revision = Pic({"revision", "--port", client.Url()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(revision.code, 0) << revision.out << revision.err;
    EXPECT_NE(revision.out.find("(Boot Loader)"), std::string::npos) << revision.out;
    const std::string file = HexFile(sim::PicFirmwareHex("7730617-008", 0x0800, 256));
    const Outcome load = Pic({"load", file, "--port", client.Url()});
    EXPECT_EQ(load.code, 0) << load.out << load.err;
    EXPECT_NE(load.out.find("PIC revision:  7730617-008 (I/O Client)\n"), std::string::npos)
        << load.out;
}

// The connection goes away in the middle of the load: the break that ends the pass-through
// goes out on the port opened again, not into the dead connection, so the device is left
// talking to its maintenance port.
TEST(PicCli, ALineDroppedDuringTheLoadStillEndsThePassThrough) {
    sim::LineFaults faults;
    faults.dropAfter = 1500;
    ServedClient client(sim::CoprocFirmware::Current, faults);
    const std::string file = HexFile(sim::PicFirmwareHex("7730617-008", 0x0800, 512));
    const Outcome load = Pic({"load", file, "--port", client.Url()});
    EXPECT_EQ(load.code, 1) << load.out << load.err;
    client.Stop();
    EXPECT_FALSE(client.Device().InPassThrough());
    EXPECT_EQ(client.Device().LastPassThroughExit(), sim::Device::PassThroughExit::Break);
}

// The first Ctrl-C: before the coprocessor is told anything the load stops with nothing
// changed; once it has left its firmware the load goes on to its end.
TEST(PicCli, LoadFinishesOrStopsOnCtrlC) {
    struct Case {
        const char* at;
        int code;
        const char* says;
        const char* runs;
    };
    const Case cases[] = {
        {"(I/O Client)", 1, "interrupted; nothing was changed", "7730617-006"},
        {"Loading Flash...", 0, "the load was carried on to its end", "7730617-008"},
    };
    const std::string file = HexFile(sim::PicFirmwareHex("7730617-008", 0x0800, 256));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ServedClient client;
        test::HookedStream out;
        out.When(c.at, [] { std::raise(SIGINT); });
        const Outcome load = Pic({"load", file, "--port", client.Url()}, &out);
        EXPECT_EQ(load.code, c.code) << load.out << load.err;
        EXPECT_NE(load.err.find(c.says), std::string::npos) << load.err;
        client.Stop();
        EXPECT_EQ(client.Coprocessor().Config().revisionText, c.runs);
    }
}

}  // namespace
}  // namespace kestrune
