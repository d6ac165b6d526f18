// Ctrl-C in the command-line tool: the first one lets a command finish or keep from starting
// the step that changes the device, the second ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/Interrupt.h"
#include "cli/RadioConfigCommands.h"
#include "radio/RadioConfigFile.h"
#include "sim/DevSimServer.h"
#include "sim/device/Device.h"
#include "tests/support/HookedStream.h"

namespace kestrune {
namespace {

#ifndef _WIN32
// Runs in a forked child because the second SIGINT must kill the process; the parent only checks
// that the child died by SIGINT. Exit 3 would mean the first Ctrl-C was not recorded, and exit 4
// that the second did not end the program.
TEST(Interrupt, TheFirstCtrlCAsksTheSecondEnds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, which skips atexit handlers and stdio flushing, so the forked
    // copy does not run the framework's shutdown.
    if (child == 0) {
        {
            cli::InterruptGuard guard;
            std::raise(SIGINT);
            if (!guard.Requested())
                ::_exit(3);
            std::raise(SIGINT);
            ::_exit(4);  // not reached: the second Ctrl-C ends the program
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// The child ignores SIGINT before the guard exists. Once the guard is destroyed the raise must be
// ignored again, so a normal exit shows the earlier disposition came back.
TEST(Interrupt, TheHandlerBeforeComesBack) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGINT, SIG_IGN);
        { cli::InterruptGuard guard; }
        std::raise(SIGINT);  // ignored again
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
}
#endif

// The device, and a Ctrl-C (in the server's thread) as the first radio write frame reaches it.
class InterruptingDevice final : public sim::SerialPeer {
public:
    explicit InterruptingDevice(std::shared_ptr<sim::Device> device) : device_(std::move(device)) {}
    LineSettings UartSettings() const override { return device_->UartSettings(); }
    // Keeps every byte seen and compares the last five with kWrite. On a match it raises SIGINT
    // once, before the device handles that final byte, so the interrupt arrives while the write is
    // under way.
    void OnCharacter(uint8_t c, uint64_t atUs, sim::ByteSink& out) override {
        static const std::vector<uint8_t> kWrite = {0x5A, 0x00, 0x83, 0x00, 0xC1};
        seen_.push_back(c);
        if (armed && seen_.size() >= kWrite.size() &&
            std::equal(kWrite.begin(), kWrite.end(), seen_.end() - kWrite.size())) {
            armed = false;
            std::raise(SIGINT);
        }
        device_->OnCharacter(c, atUs, out);
    }
    void OnBreak(bool on, uint64_t atUs, sim::ByteSink& out) override {
        device_->OnBreak(on, atUs, out);
    }
    void AdvanceTo(uint64_t nowUs, sim::ByteSink& out) override { device_->AdvanceTo(nowUs, out); }
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, sim::ByteSink& out) override {
        device_->OnModemLines(dtr, rts, atUs, out);
    }
    uint64_t NextWakeUs() const override { return device_->NextWakeUs(); }

    // Atomic because the test thread sets it and the server thread reads it.
    std::atomic<bool> armed{false};

private:
    std::shared_ptr<sim::Device> device_;
    std::vector<uint8_t> seen_;
};

TEST(Interrupt, ConfigLoadFinishesItsWriteOrDoesNotStartIt) {
    struct Case {
        const char* name;
        bool duringWrite;  // else as the changes are listed, before the write
        int exit;
        const char* says;
        bool written;
    };
    // Interrupted before the write, the command exits 1 and the byte is unchanged. Interrupted
    // during it, the write finishes, the exit is 0 and the new byte is there.
    const Case cases[] = {
        {"before the write", false, 1, "interrupted; nothing was written", false},
        {"during the write", true, 0, "interrupted; the write was finished and read back", true},
    };
    // A per-run directory named by the steady clock count, removed at the end.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrune_interrupt_" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<sim::Device>(sim::DefaultDeviceConfig(2));
        const auto& eeprom = device->GetRadio().Eeprom();
        RadioBytes wanted{};
        std::copy(eeprom.begin(), eeprom.end(), wanted.begin());
        const uint8_t before = wanted[0x76];
        // XOR with 0x11 always makes the file's Network ID differ from the device's, so the load
        // has exactly one change to write.
        wanted[0x76] = static_cast<uint8_t>(before ^ 0x11);  // Network ID
        std::ofstream(dir / "new.cfg", std::ios::binary) << radio::FormatConfigFile(wanted, "");

        auto peer = std::make_shared<InterruptingDevice>(device);
        peer->armed = c.duringWrite;
        sim::ServedDevice served;
        served.peer = peer;
        sim::DevSimServer server({served});
        std::string error;
        ASSERT_TRUE(server.Start(error)) << error;
        std::thread serving([&server] { server.Run(); });

        test::HookedStream out;
        std::ostringstream err;
        // Without the write trigger, the Ctrl-C comes when the output prints the Changes: heading,
        // before any device write.
        if (!c.duringWrite)
            out.When("Changes:", [] { std::raise(SIGINT); });
        cli::CommandContext context{out, err};
        const int exit =
            cli::ConfigCommand().run({"load", (dir / "new.cfg").string(), "--port",
                                      server.Urls().front(), "--backup-dir", (dir / "b").string()},
                                     context);
        // Stopping and joining the server thread before reading the EEPROM keeps the test from
        // reading the device while the server may still touch it.
        server.Stop();
        serving.join();
        EXPECT_EQ(exit, c.exit) << out.Text() << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(device->GetRadio().Eeprom()[0x76], c.written ? wanted[0x76] : before);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrune
