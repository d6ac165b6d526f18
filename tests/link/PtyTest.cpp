// MSP_Comm over a real pseudo-terminal pair made by socat, in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "link/MSP_Protocol.h"
#include "link/transport/TransportFactory.h"

extern char** environ;

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Starts "socat pty pty" with both ends linked into a private directory; kills it at the end.
class SocatPair {
public:
    SocatPair() {
        char pattern[] = "/tmp/kestrune-link-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir_ = pattern;
        const std::string a = "pty,raw,echo=0,link=" + A();
        const std::string b = "pty,raw,echo=0,link=" + B();
        char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a.c_str()),
                        const_cast<char*>(b.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "socat", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            if (fs::exists(A()) && fs::exists(B()))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SocatPair() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    bool Ready() const { return pid_ > 0 && fs::exists(A()) && fs::exists(B()); }
    std::string A() const { return dir_ + "/a"; }
    std::string B() const { return dir_ + "/b"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// The far end: answers pings with 0x90 and the status request with a data frame.
class FakeDevice {
public:
    explicit FakeDevice(const std::string& path) {
        OpenOutcome outcome = OpenSerialTransport(path);
        line_ = std::move(outcome.transport);
        if (line_)
            thread_ = std::thread([this] { Run(); });
    }
    ~FakeDevice() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Ok() const { return line_ != nullptr; }

private:
    void Run() {
        std::vector<uint8_t> request;
        while (!stop_) {
            if (line_->WaitForInput(1, 50) == 0)
                continue;
            uint8_t buffer[64];
            size_t count = 0;
            line_->Read(buffer, sizeof buffer, count);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t b = buffer[i];
                if (request.empty() && b == 0x80) {
                    const uint8_t ack = 0x90;
                    line_->Write(&ack, 1);
                    continue;
                }
                request.push_back(b);
                if (request.size() == 5) {  // 5A 0B 00 00 9B
                    const uint8_t reply[] = {0x5A, 0x0B, 0x03, 0x00, 0x35, 0x80, 0x03, 0x00};
                    uint8_t frame[sizeof reply];
                    std::copy(std::begin(reply), std::end(reply), frame);
                    frame[7] = MSP_Protocol::FrameChecksum(frame, 7);
                    line_->Write(frame, sizeof frame);
                    request.clear();
                }
            }
        }
    }

    std::unique_ptr<SerialTransport> line_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pair.Ready())
            GTEST_SKIP() << "socat could not make a pseudo-terminal pair";
    }
    SocatPair pair;
};

TEST_F(PtyTest, ExchangesFramesAndClosesAfterSettling) {
    FakeDevice device(pair.B());
    ASSERT_TRUE(device.Ok());
    MSP_Comm comm;
    comm.SetPortName(pair.A() + ":");  // one trailing colon is dropped
    comm.SetBaudRate(9600);
    ASSERT_EQ(comm.Open(false), 0) << comm.GetOpenErrorText();

    uint8_t reply[MSP_Protocol::kMaxPayload] = {};
    ASSERT_EQ(comm.SendCommand(0x0B, 0, nullptr, reply, false), 0);
    EXPECT_EQ(comm.GetReceivedLength(), 3u);
    EXPECT_EQ(reply[0], 0x35);
    EXPECT_EQ(reply[2], 0x03);

    const auto start = Steady::now();
    comm.Close();
    EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(PtyTest, SilentLineAndHeldPort) {
    MSP_Comm comm;
    comm.SetPortName(pair.A());
    comm.SetBaudRate(9600);
    ASSERT_EQ(comm.Open(false), 0) << comm.GetOpenErrorText();

    const auto start = Steady::now();
    EXPECT_EQ(comm.Ping(3), 99);
    const auto elapsed = Steady::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));

    MSP_Comm other;
    other.SetPortName(pair.A());
    EXPECT_EQ(other.Open(false), 1);
    EXPECT_EQ(other.GetHandle().error, OpenError::Busy) << other.GetOpenErrorText();
    other.Close();  // harmless
    EXPECT_TRUE(comm.IsOpen());

    comm.SetBaudRate(19200);
    EXPECT_EQ(comm.Open(false), 0) << "the held port takes the new rate";
}

}  // namespace
}  // namespace kestrune
