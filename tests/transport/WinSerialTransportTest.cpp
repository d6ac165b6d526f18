// The Windows serial port through the Windows serial API. Under Wine, scripts/test-windows.sh
// maps a COM port to a pseudo-terminal whose far side echoes every byte (socat and cat) and
// names it in KESTRUNE_TEST_ECHO_PORT; without that the tests that need a port are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/transport/TransportFactory.h"

namespace kestrune {
namespace {

using namespace std::chrono;

TEST(WinSerialPort, AMissingPortIsNotFound) {
    OpenOutcome o = OpenSerialTransport("COM199");
    EXPECT_EQ(o.transport, nullptr);
    EXPECT_EQ(o.error, OpenError::NotFound) << o.detail;
    EXPECT_NE(o.detail.find(R"(\\.\COM199)"), std::string::npos) << o.detail;
}

class EchoPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("KESTRUNE_TEST_ECHO_PORT");
        if (!name || !*name)
            GTEST_SKIP() << "KESTRUNE_TEST_ECHO_PORT names no echoing COM port";
        name_ = name;
        OpenOutcome o = OpenSerialTransport(name_);
        ASSERT_NE(o.transport, nullptr) << o.detail;
        port_ = std::move(o.transport);
    }

    // Reads exactly n bytes within two seconds or returns what came.
    std::vector<uint8_t> ReadN(size_t n) {
        std::vector<uint8_t> got(n);
        size_t have = 0;
        const auto end = steady_clock::now() + seconds(2);
        while (have < n && steady_clock::now() < end) {
            port_->WaitForInput(n - have, 200);
            size_t c = 0;
            if (!port_->Read(got.data() + have, n - have, c))
                break;
            have += c;
        }
        got.resize(have);
        return got;
    }

    std::string name_;
    std::unique_ptr<SerialTransport> port_;
};

TEST_F(EchoPort, IsHeldExclusively) {
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine lets a second program open a COM port";
    OpenOutcome second = OpenSerialTransport(name_);
    EXPECT_EQ(second.transport, nullptr);
    EXPECT_EQ(second.error, OpenError::Busy) << second.detail;
    // Free again once closed.
    port_->Close();
    OpenOutcome third = OpenSerialTransport(name_);
    EXPECT_NE(third.transport, nullptr) << third.detail;
}

TEST_F(EchoPort, EveryByteValueComesBack) {
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(port_->Write(all.data(), all.size()));
    EXPECT_EQ(ReadN(all.size()), all);
    size_t count = 0;
    uint8_t spare[8];
    ASSERT_TRUE(port_->Read(spare, sizeof spare, count));
    EXPECT_EQ(count, 0u);
}

TEST_F(EchoPort, AWaitEndsWithTheBytesOrAtItsTimeOut) {
    // Nothing comes: the wait lasts its time-out and reports nothing queued.
    auto start = steady_clock::now();
    EXPECT_EQ(port_->WaitForInput(1, 300), 0u);
    EXPECT_GE(steady_clock::now() - start, milliseconds(290));

    // The echo comes: the wait ends with it, long before its time-out.
    const uint8_t ping[] = {'p', 'i', 'n', 'g'};
    ASSERT_TRUE(port_->Write(ping, sizeof ping));
    start = steady_clock::now();
    EXPECT_GE(port_->WaitForInput(sizeof ping, 10000), sizeof ping);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    EXPECT_GE(port_->QueuedInput(), sizeof ping);

    // A purge of the receive side drops what is queued.
    port_->Purge(false, true);
    EXPECT_EQ(port_->QueuedInput(), 0u);
}

TEST_F(EchoPort, CloseWakesAWaitingThread) {
    auto waiter = std::async(std::launch::async, [&] { return port_->WaitForInput(1, 20000); });
    std::this_thread::sleep_for(milliseconds(200));
    const auto start = steady_clock::now();
    port_->Close();
    ASSERT_EQ(waiter.wait_for(seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0u);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    EXPECT_FALSE(port_->IsOpen());
    const uint8_t b = 0;
    EXPECT_FALSE(port_->Write(&b, 1));
}

TEST_F(EchoPort, TakesLineSettingsAndLineControl) {
    for (const LineSettings& s : {LineSettings{115200, 8, Parity::Even, StopBits::One},
                                  LineSettings{1200, 7, Parity::Odd, StopBits::Two},
                                  LineSettings{9600, 8, Parity::None, StopBits::One}}) {
        EXPECT_TRUE(port_->Configure(s)) << s.baudRate;
        EXPECT_EQ(port_->Settings(), s);
    }
    // A pseudo-terminal has no break or modem lines: the calls count as done.
    EXPECT_TRUE(port_->SetBreak(true));
    EXPECT_TRUE(port_->SetBreak(false));
    EXPECT_TRUE(port_->SetDtr(false));
    EXPECT_TRUE(port_->SetRts(false));
    EXPECT_TRUE(port_->SetDtr(true));
    // Still a working line afterwards.
    const uint8_t bytes[] = {0x55, 0xAA};
    ASSERT_TRUE(port_->Write(bytes, sizeof bytes));
    EXPECT_EQ(ReadN(sizeof bytes), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

}  // namespace
}  // namespace kestrune
