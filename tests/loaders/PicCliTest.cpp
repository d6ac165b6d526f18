// "kestrune pic" in real time against the simulated wireless I/O client served over RFC 2217
// on a loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "cli/PicCommand.h"
#include "sim/DevSimServer.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "sim/device/Device.h"

namespace kestrune {
namespace {

// A wireless I/O client with its coprocessor, served in real time for the life of the object.
class ServedClient {
public:
    ServedClient() : server_({Served()}) {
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

private:
    sim::ServedDevice Served() {
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        auto device = std::make_shared<sim::Device>(config);
        coprocessor_ = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(config.io));
        device->AttachDeviceSide(coprocessor_);
        device->AttachIoClient(coprocessor_);
        sim::ServedDevice served;
        served.peer = device;
        return served;
    }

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

Outcome Pic(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    cli::CommandContext context{out, err};
    const int code = cli::PicCommand().run(args, context);
    return {code, out.str(), err.str()};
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
    // Erase asks; without --yes nothing is erased.
    const Outcome erase = Pic({"erase", "--port", client.Url()});
    EXPECT_EQ(erase.code, 1);
    EXPECT_NE(erase.err.find("not confirmed"), std::string::npos) << erase.err;
    client.Stop();
    EXPECT_EQ(client.Coprocessor().BootLoader().ColdRestarts(), 1u);
    EXPECT_TRUE(client.Coprocessor().BootLoader().ProgramPresent());
}

TEST(PicCli, RefusesBadFilesAndUsage) {
    // A bad file is refused before the port is opened: this port does not exist.
    const std::string file = HexFile(":040800000102030aE4\r\n");
    const Outcome bad = Pic({"load", file, "--port", "rfc2217://127.0.0.1:1"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("line 1"), std::string::npos) << bad.err;
    EXPECT_EQ(Pic({"reset", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"revision", "--warm", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"load", "--port", "x"}).code, 2);
    EXPECT_EQ(Pic({"revision"}).code, 2);
    EXPECT_EQ(Pic({"frobnicate", "--port", "x"}).code, 2);
}

}  // namespace
}  // namespace kestrune
