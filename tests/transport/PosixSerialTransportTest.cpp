#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "link/transport/PosixLineRate.h"
#include "link/transport/TransportFactory.h"
#include "tests/support/SocatPair.h"

namespace kestrune {
namespace {

using namespace std::chrono;
using test::SocatPair;
using test::TempDir;

// A pair of connected pseudo-terminals made by socat: what is written to one end arrives at
// the other. Each test gets its own pair under its own directory.
class PtyPair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socat_.Ready()) << "socat did not create its links";
        a_ = socat_.A();
        b_ = socat_.B();
    }

    std::unique_ptr<SerialTransport> OpenOrFail(const std::string& path) {
        OpenOutcome o = OpenSerialTransport(path);
        EXPECT_NE(o.transport, nullptr) << o.detail;
        return std::move(o.transport);
    }

    // Reads exactly n bytes within a second or returns what came.
    static std::vector<uint8_t> ReadN(SerialTransport& t, size_t n) {
        std::vector<uint8_t> got(n);
        size_t have = 0;
        auto end = steady_clock::now() + seconds(1);
        while (have < n && steady_clock::now() < end) {
            t.WaitForInput(n - have, 200);
            size_t c = 0;
            if (!t.Read(got.data() + have, n - have, c))
                break;
            have += c;
        }
        got.resize(have);
        return got;
    }

    SocatPair socat_;
    std::string a_, b_;
};

TEST_F(PtyPair, EveryByteValueCrossesBothWays) {
    auto a = OpenOrFail(a_);
    auto b = OpenOrFail(b_);
    ASSERT_TRUE(a && b);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);

    ASSERT_TRUE(a->Write(all.data(), all.size()));
    EXPECT_EQ(ReadN(*b, 256), all);
    ASSERT_TRUE(b->Write(all.data(), all.size()));
    EXPECT_EQ(ReadN(*a, 256), all);

    // Nothing more is queued, and a read of an empty line succeeds with nothing.
    size_t c = 99;
    uint8_t buf[4];
    EXPECT_TRUE(a->Read(buf, sizeof buf, c));
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(a->QueuedInput(), 0u);
}

TEST_F(PtyPair, LineSettingsReachTheDriver) {
    // A second handle on the same tty, opened before the exclusive one, sees its settings.
    int observer = ::open(a_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(observer, 0);
    auto t = OpenOrFail(a_);
    ASSERT_TRUE(t);

    struct Case {
        LineSettings s;
        tcflag_t parityBits;
    };
    const Case cases[] = {
        {{115200, 8, Parity::None, StopBits::One}, 0},
        {{9600, 7, Parity::Even, StopBits::Two}, PARENB},
        {{1200, 5, Parity::Odd, StopBits::One}, PARENB | PARODD},
        {{38400, 6, Parity::Mark, StopBits::Two}, PARENB | PARODD | CMSPAR},
        {{57600, 8, Parity::Space, StopBits::One}, PARENB | CMSPAR},
        {{250000, 8, Parity::None, StopBits::One}, 0},  // no Bnnn constant
        {{19200, 8, Parity::None, StopBits::One}, 0},   // and back to a standard rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.baudRate);
        ASSERT_TRUE(t->Configure(c.s));
        EXPECT_EQ(t->Settings(), c.s);
        struct termios got {};
        ASSERT_EQ(::tcgetattr(observer, &got), 0);
        uint32_t in = 0, out = 0;
        ASSERT_TRUE(ReadLineRates(observer, in, out));
        EXPECT_EQ(out, c.s.baudRate);
        EXPECT_EQ(in, c.s.baudRate);
        // A pseudo-terminal forces eight data bits and no parity enable bit; the parity sense
        // bits and the stop bits stay as set.
        EXPECT_EQ(got.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
        EXPECT_EQ((got.c_cflag & CSTOPB) != 0, c.s.stopBits == StopBits::Two);
        // Raw line: no flow control, no echo, no line editing, no character translation.
        EXPECT_TRUE(got.c_cflag & CLOCAL);
        EXPECT_TRUE(got.c_cflag & CREAD);
        EXPECT_FALSE(got.c_cflag & CRTSCTS);
        EXPECT_FALSE(got.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK));
        EXPECT_FALSE(got.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(got.c_oflag & OPOST);
    }

    LineSettings before = t->Settings();
    EXPECT_FALSE(t->Configure({9600, 9, Parity::None, StopBits::One}));
    EXPECT_FALSE(t->Configure({9600, 4, Parity::None, StopBits::One}));
    EXPECT_FALSE(t->Configure({0, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(t->Settings(), before);
    ::close(observer);
}

TEST_F(PtyPair, HeldPortIsBusyForASecondOpenerUntilClosed) {
    auto first = OpenOrFail(a_);
    ASSERT_TRUE(first);
    // The test runs as root in CI, where the tty's exclusive flag alone would let this in.
    OpenOutcome second = OpenSerialTransport(a_);
    EXPECT_EQ(second.transport, nullptr);
    EXPECT_EQ(second.error, OpenError::Busy) << second.detail;

    first->Close();
    first->Close();  // harmless
    EXPECT_FALSE(first->IsOpen());
    EXPECT_FALSE(first->Write(reinterpret_cast<const uint8_t*>("x"), 1));
    OpenOutcome again = OpenSerialTransport(a_);
    EXPECT_NE(again.transport, nullptr) << again.detail;
    again.transport.reset();

    // Another program that holds the port through the tty's exclusive flag alone, without a
    // lock, keeps us out too.
    int other = ::open(a_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(OpenSerialTransport(a_).error, OpenError::Busy);
    ::ioctl(other, TIOCNXCL);
    ::close(other);
}

TEST_F(PtyPair, ControlLinesAndBreakAreAcceptedOnAPseudoTerminal) {
    auto t = OpenOrFail(a_);
    ASSERT_TRUE(t);
    for (bool on : {true, false}) {
        EXPECT_TRUE(t->SetDtr(on));
        EXPECT_TRUE(t->SetRts(on));
        EXPECT_TRUE(t->SetBreak(on));
    }
}

TEST_F(PtyPair, PurgeOfTheReceiveSideDropsWhatIsQueued) {
    auto a = OpenOrFail(a_);
    auto b = OpenOrFail(b_);
    ASSERT_TRUE(a && b);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(b->Write(data, sizeof data));
    ASSERT_EQ(a->WaitForInput(5, 1000), 5u);  // now partly in our own queue
    a->Purge(false, true);
    EXPECT_EQ(a->QueuedInput(), 0u);
    const uint8_t later = 9;
    ASSERT_TRUE(b->Write(&later, 1));
    EXPECT_EQ(ReadN(*a, 1), std::vector<uint8_t>{9});
}

double ThreadCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

TEST_F(PtyPair, WaitForInputReturnsOnArrivalOrAfterTheTimeoutWithoutSpinning) {
    auto a = OpenOrFail(a_);
    auto b = OpenOrFail(b_);
    ASSERT_TRUE(a && b);
    const uint8_t three[] = {0x90, 0x91, 0x92};

    // Nothing comes: about the time-out, and hardly any processor time.
    auto t0 = steady_clock::now();
    double cpu0 = ThreadCpuMs();
    EXPECT_EQ(a->WaitForInput(3, 300), 0u);
    auto took = steady_clock::now() - t0;
    EXPECT_GE(took, milliseconds(295));
    EXPECT_LT(took, milliseconds(1500));

    // One of three comes: the wait still runs out, without spinning on the readable line.
    ASSERT_TRUE(b->Write(three, 1));
    t0 = steady_clock::now();
    EXPECT_EQ(a->WaitForInput(3, 300), 1u);
    took = steady_clock::now() - t0;
    EXPECT_GE(took, milliseconds(295));
    EXPECT_LT(ThreadCpuMs() - cpu0, 100.0);

    // The rest comes later, while waiting: the wait ends as it arrives.
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        b->Write(three + 1, 1);
        std::this_thread::sleep_for(milliseconds(50));
        b->Write(three + 2, 1);
    });
    t0 = steady_clock::now();
    EXPECT_EQ(a->WaitForInput(3, 3000), 3u);
    took = steady_clock::now() - t0;
    writer.join();
    EXPECT_GE(took, milliseconds(140));
    EXPECT_LT(took, milliseconds(1500));

    // Already there: at once.
    t0 = steady_clock::now();
    EXPECT_EQ(a->WaitForInput(3, 2000), 3u);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(100));
    EXPECT_EQ(ReadN(*a, 3), std::vector<uint8_t>(three, three + 3));
}

TEST_F(PtyPair, CloseWakesAThreadBlockedInAWait) {
    auto a = OpenOrFail(a_);
    ASSERT_TRUE(a);
    auto t0 = steady_clock::now();
    std::thread waiter([&] { a->WaitForInput(1, 4000); });
    std::this_thread::sleep_for(milliseconds(100));
    a->Close();
    waiter.join();
    EXPECT_LT(steady_clock::now() - t0, milliseconds(2000));
    EXPECT_EQ(a->WaitForInput(1, 1000), 0u);
}

TEST_F(PtyPair, AVanishedPeerMakesReadsAndWritesFailWithoutHanging) {
    auto a = OpenOrFail(a_);
    ASSERT_TRUE(a);
    const uint8_t x[] = {1, 2, 3};
    ASSERT_TRUE(a->Write(x, sizeof x));
    socat_.Kill();

    auto t0 = steady_clock::now();
    a->WaitForInput(1, 2000);
    uint8_t buf[8];
    size_t c = 0;
    EXPECT_FALSE(a->Read(buf, sizeof buf, c));
    EXPECT_EQ(c, 0u);
    EXPECT_FALSE(a->Write(x, sizeof x));
    EXPECT_EQ(a->WaitForInput(1, 2000), 0u);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    a->Close();
}

TEST(PosixSerialOpen, ReportsWhyAPortCannotBeOpened) {
    TempDir dir;
    std::string file = dir.Path() + "/plain";
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    struct Case {
        std::string name;
        OpenError error;
    };
    const Case cases[] = {
        {dir.Path() + "/missing", OpenError::NotFound},
        {"ttyKestruneNoSuchPort", OpenError::NotFound},
        {file, OpenError::Refused},         // not a tty
        {"/dev/null", OpenError::Refused},  // a device, but not a serial line
    };
    for (const Case& c : cases) {
        OpenOutcome o = OpenSerialTransport(c.name);
        EXPECT_EQ(o.transport, nullptr) << c.name;
        EXPECT_EQ(o.error, c.error) << c.name << ": " << o.detail;
        EXPECT_FALSE(o.detail.empty()) << c.name;
    }
}

// File modes do not stop root, who runs the tests: the open runs in a child that first becomes
// the unprivileged user "nobody" (65534), as a technician outside the "dialout" group would be.
TEST(PosixSerialOpen, ADeniedPortNamesTheGroupTheUserNeeds) {
    TempDir dir;
    const std::string file = dir.Path() + "/ttyDenied";
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        OpenOutcome o = OpenSerialTransport(file);
        const std::string text = std::to_string(static_cast<int>(o.error)) + " " + o.detail;
        const bool written =
            ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(o.transport == nullptr && written ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text.substr(0, text.find(' ')), std::to_string(static_cast<int>(OpenError::Denied)))
        << text;
    EXPECT_NE(text.find(file + ": " + std::strerror(EACCES)), std::string::npos) << text;
    EXPECT_NE(text.find("must be in the \"dialout\" group"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrune
