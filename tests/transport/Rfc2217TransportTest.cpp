#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/transport/Rfc2217Transport.h"
#include "link/transport/TransportFactory.h"
#include "tests/support/ChildProcess.h"

namespace kestrune {
namespace {

using namespace std::chrono;
using Bytes = std::vector<uint8_t>;
using test::ChildProcess;

// pyserial's RFC 2217 server over a loop-back line, telling on stdout what it applied.
class PySerialServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start({"/usr/bin/python3", KESTRUNE_RFC2217_SERVER}));
        std::string line;
        while (server_.ReadLine(line, 5000)) {
            if (line.rfind("PORT ", 0) == 0) {
                name_ = "rfc2217://127.0.0.1:" + line.substr(5);
                break;
            }
        }
        ASSERT_FALSE(name_.empty()) << "the RFC 2217 server did not start";
        OpenOutcome o = OpenSerialTransport(name_);
        ASSERT_NE(o.transport, nullptr) << o.detail;
        line_ = std::move(o.transport);
    }

    // Sends data through the loop-back and returns what came back within two seconds.
    Bytes Loop(const Bytes& data) {
        EXPECT_TRUE(line_->Write(data.data(), data.size()));
        Bytes got;
        auto end = steady_clock::now() + seconds(2);
        while (got.size() < data.size() && steady_clock::now() < end) {
            line_->WaitForInput(data.size() - got.size(), 200);
            uint8_t buf[4096];
            size_t n = 0;
            if (!line_->Read(buf, sizeof buf, n))
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    ChildProcess server_;
    std::string name_;
    std::unique_ptr<SerialTransport> line_;
};

TEST_F(PySerialServer, LineSettingsBreakAndControlLinesReachTheServer) {
    struct Case {
        LineSettings s;
        const char* seen;
    };
    const Case cases[] = {
        {{57600, 7, Parity::Even, StopBits::Two}, "SETTINGS 57600 7 E 2"},
        {{1200, 8, Parity::Odd, StopBits::One}, "SETTINGS 1200 8 O 1"},
        {{115200, 5, Parity::Mark, StopBits::One}, "SETTINGS 115200 5 M 1"},
        {{250000, 6, Parity::Space, StopBits::Two}, "SETTINGS 250000 6 S 2"},
        {{9600, 8, Parity::None, StopBits::One}, "SETTINGS 9600 8 N 1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(line_->Configure(c.s));
        EXPECT_EQ(line_->Settings(), c.s);
        EXPECT_TRUE(server_.WaitForLine(c.seen, 2000)) << c.seen;
    }

    EXPECT_TRUE(line_->SetBreak(true));
    EXPECT_TRUE(server_.WaitForLine("BREAK 1", 2000));
    EXPECT_TRUE(line_->SetBreak(false));
    EXPECT_TRUE(server_.WaitForLine("BREAK 0", 2000));
    EXPECT_TRUE(line_->SetDtr(false));
    EXPECT_TRUE(server_.WaitForLine("DTR 0", 2000));
    EXPECT_TRUE(line_->SetRts(false));
    EXPECT_TRUE(server_.WaitForLine("RTS 0", 2000));
    EXPECT_TRUE(line_->SetDtr(true));
    EXPECT_TRUE(server_.WaitForLine("DTR 1", 2000));
    line_->Purge(false, true);
    EXPECT_TRUE(server_.WaitForLine("PURGE-RX", 2000));
    line_->Purge(true, false);
    EXPECT_TRUE(server_.WaitForLine("PURGE-TX", 2000));
}

TEST_F(PySerialServer, EveryByteValueCrossesBothWaysAndOnlyDataIsQueued) {
    // The server has answered the open's settings by now; none of that counts as input.
    ASSERT_TRUE(server_.WaitForLine("SETTINGS 9600 8 N 1", 2000));
    EXPECT_EQ(line_->WaitForInput(1, 200), 0u);
    EXPECT_EQ(line_->QueuedInput(), 0u);

    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Loop(all), all);

    // A longer stream, thick with 0xFF, so that doubled bytes fall across network reads.
    Bytes mixed(20000);
    std::mt19937 rng(7);
    for (auto& b : mixed)
        b = rng() % 3 == 0 ? 0xFF : static_cast<uint8_t>(rng());
    EXPECT_EQ(Loop(mixed), mixed);
    EXPECT_EQ(line_->QueuedInput(), 0u);
}

TEST_F(PySerialServer, AVanishedServerMakesReadsAndWritesFailWithoutHanging) {
    const Bytes x = {1, 2, 3};
    ASSERT_TRUE(line_->Write(x.data(), x.size()));
    ASSERT_EQ(line_->WaitForInput(3, 2000), 3u);  // looped back, not read yet
    server_.Kill();

    // The wait ends when the connection drops, not at its time-out; what arrived before the
    // drop is still handed out, and only then do reads fail.
    auto t0 = steady_clock::now();
    EXPECT_EQ(line_->WaitForInput(4, 3000), 3u);
    uint8_t buf[8];
    size_t n = 0;
    EXPECT_TRUE(line_->Read(buf, sizeof buf, n));
    EXPECT_EQ(Bytes(buf, buf + n), x);
    EXPECT_FALSE(line_->Read(buf, sizeof buf, n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(line_->WaitForInput(1, 3000), 0u);
    EXPECT_FALSE(line_->Write(x.data(), x.size()));
    EXPECT_FALSE(line_->SetDtr(true));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1500));
    line_->Close();
    EXPECT_FALSE(line_->IsOpen());
}

// A TCP server written here: it sends a scripted greeting, then records what arrives and
// answers nothing by itself (Send sends what a test gives it). With hangUp it closes each
// connection at once, as a device server does whose port another client holds.
class SilentServer {
public:
    explicit SilentServer(Bytes greeting = {}, bool ipv6 = false, bool hangUp = false)
        : greeting_(std::move(greeting)), hangUp_(hangUp) {
        listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
            ::listen(listen_, 1) != 0)
            return;
        len = sizeof ss;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~SilentServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            ::close(listen_);
    }

    int Port() const { return port_; }

    // Sends raw bytes (Telnet escapes included) on the connection, once there is one.
    bool Send(const Bytes& bytes) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, seconds(5), [&] { return conn_ >= 0; }))
            return false;
        return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Waits until the bytes received contain needle.
    bool Received(const Bytes& needle, int timeoutMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, milliseconds(timeoutMs), [&] {
            return std::search(got_.begin(), got_.end(), needle.begin(), needle.end()) !=
                   got_.end();
        });
    }

private:
    void Serve() {
        pollfd p{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_)
            return;
        int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0)
            return;
        if (hangUp_) {
            ::close(c);
            return;
        }
        if (!greeting_.empty())
            ::send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        {
            std::lock_guard lock(mutex_);
            conn_ = c;
            changed_.notify_all();
        }
        pollfd q{c, POLLIN, 0};
        while (!stop_) {
            if (::poll(&q, 1, 50) <= 0)
                continue;
            uint8_t buf[1024];
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            std::lock_guard lock(mutex_);
            got_.insert(got_.end(), buf, buf + n);
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        conn_ = -1;
        ::close(c);
    }

    Bytes greeting_;
    bool hangUp_ = false;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes got_;
    int conn_ = -1;
};

TEST(Rfc2217Client, ASilentServerDoesNotStallTheLine) {
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    auto t0 = steady_clock::now();
    OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_NE(o.transport, nullptr) << o.detail;
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    SerialTransport& line = *o.transport;

    // Nothing waits for an answer that never comes.
    t0 = steady_clock::now();
    ASSERT_TRUE(line.Configure({115200, 7, Parity::Even, StopBits::Two}));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(line.SetDtr(i % 2 == 0));
        ASSERT_TRUE(line.SetRts(i % 2 == 0));
        ASSERT_TRUE(line.SetBreak(i % 2 == 0));
    }
    line.Purge(true, true);
    const Bytes data = {0xFF, 0x01, 0xFF};
    ASSERT_TRUE(line.Write(data.data(), data.size()));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(200));

    // What went on the wire, as the com-port option spells it.
    const std::vector<Bytes> expected = {
        {255, 251, 44},                                       // WILL COM-PORT-OPTION
        {255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240},  // SET-BAUDRATE 115200
        {255, 250, 44, 2, 7, 255, 240},                       // SET-DATASIZE 7
        {255, 250, 44, 3, 3, 255, 240},                       // SET-PARITY even
        {255, 250, 44, 4, 2, 255, 240},                       // SET-STOPSIZE 2
        {255, 250, 44, 5, 8, 255, 240},                       // SET-CONTROL DTR on
        {255, 250, 44, 5, 12, 255, 240},                      // SET-CONTROL RTS off
        {255, 250, 44, 5, 5, 255, 240},                       // SET-CONTROL break on
        {255, 250, 44, 12, 3, 255, 240},                      // PURGE-DATA both
        {255, 255, 0x01, 255, 255},                           // data, 0xFF doubled
    };
    for (const Bytes& e : expected)
        EXPECT_TRUE(server.Received(e, 1000)) << "missing command " << int(e[3]);
}

// A caller waiting for input receives from the socket itself, beside the background thread
// and beside other callers that look at the queue: whoever takes the bytes, they are queued
// once each and in order, a waiter learns of bytes another thread took at once (not at its
// next look), and a negotiation request that comes while a caller waits is answered.
TEST(Rfc2217Client, AWaitingCallerGetsEveryByteInOrderWhoeverTakesItFromTheSocket) {
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_NE(o.transport, nullptr) << o.detail;
    SerialTransport& line = *o.transport;

    std::mt19937 rng(11);
    std::vector<Bytes> chunks(400);
    Bytes expected;
    for (Bytes& chunk : chunks) {
        chunk.resize(1 + rng() % 40);
        for (auto& b : chunk)
            b = rng() % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    std::thread sender([&] {
        for (size_t i = 0; i < chunks.size(); ++i) {
            Bytes wire;
            for (uint8_t b : chunks[i]) {
                wire.push_back(b);
                if (b == 0xFF)
                    wire.push_back(0xFF);  // Telnet doubles the escape byte
            }
            if (i == chunks.size() / 2)
                wire.insert(wire.end(), {255, 251, 1});  // IAC WILL ECHO, amid the data
            ASSERT_TRUE(server.Send(wire));
            std::this_thread::sleep_for(microseconds(rng() % 2 == 0 ? 0 : 500));
        }
    });
    std::atomic<bool> done{false};
    std::thread looker([&] {
        while (!done.load())
            line.QueuedInput();
    });

    Bytes got;
    const auto t0 = steady_clock::now();
    while (got.size() < expected.size() && steady_clock::now() - t0 < seconds(20)) {
        line.WaitForInput(std::min<size_t>(expected.size() - got.size(), 1 + got.size() % 7), 5000);
        uint8_t buf[64];
        size_t n = 0;
        ASSERT_TRUE(line.Read(buf, 1 + got.size() % sizeof buf, n));
        got.insert(got.end(), buf, buf + n);
    }
    const auto took = steady_clock::now() - t0;
    done = true;
    looker.join();
    sender.join();
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(server.Received({255, 254, 1}, 1000));  // IAC DONT ECHO
    // 400 chunks in about 0.1 s: a waiter that learnt of bytes only at its periodic look
    // (every 50 ms) would take seconds.
    EXPECT_LT(took, seconds(4));
}

TEST(Rfc2217Client, RefusesUnknownOptionsAndFailsWhenTheServerRefusesComPortControl) {
    {
        // The server offers to echo: we decline, and go on.
        SilentServer server({255, 251, 1});  // IAC WILL ECHO
        OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
        ASSERT_NE(o.transport, nullptr) << o.detail;
        EXPECT_TRUE(server.Received({255, 254, 1}, 1000));  // IAC DONT ECHO
    }
    {
        SilentServer server({255, 254, 44});  // IAC DONT COM-PORT-OPTION
        OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(o.transport, nullptr);
        EXPECT_EQ(o.error, OpenError::Refused) << o.detail;
    }
}

TEST(Rfc2217Client, AServerThatHangsUpAtOnceMeansThePortIsInUse) {
    SilentServer server({}, false, true);
    ASSERT_NE(server.Port(), 0);
    OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(o.transport, nullptr);
    EXPECT_EQ(o.error, OpenError::Busy) << o.detail;
    EXPECT_NE(o.detail.find("in use"), std::string::npos) << o.detail;
}

TEST(Rfc2217Client, AProbeSendsNoLineSettings) {
    // Another program may be using the port through the same server: a probe for the list of
    // available ports must leave its rate alone.
    SilentServer server({255, 253, 44});  // IAC DO COM-PORT-OPTION
    ASSERT_NE(server.Port(), 0);
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_TRUE(ProbeSerialTransport(name));
    EXPECT_TRUE(server.Received({255, 251, 44}, 1000));     // the negotiation took place
    EXPECT_FALSE(server.Received({255, 250, 44, 1}, 300));  // no SET-BAUDRATE
    EXPECT_FALSE(server.Received({255, 250, 44, 5}, 0));    // no SET-CONTROL
    EXPECT_FALSE(ProbeSerialTransport("rfc2217://127.0.0.1:1"));
}

TEST(Rfc2217Client, ReachesAnIpv6Server) {
    SilentServer server({255, 253, 44}, true);  // IAC DO COM-PORT-OPTION
    if (server.Port() == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    OpenOutcome o = OpenSerialTransport("rfc2217://[::1]:" + std::to_string(server.Port()));
    ASSERT_NE(o.transport, nullptr) << o.detail;
    EXPECT_TRUE(server.Received({255, 251, 44}, 1000));
}

TEST(Rfc2217Client, UnreachableAndMalformedAddresses) {
    // A port nobody listens on: refused at once.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    OpenOutcome o = OpenSerialTransport("rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    EXPECT_EQ(o.error, OpenError::Unreachable) << o.detail;

    // An address that never answers (TEST-NET-1): given up after the connect time-out.
    auto t0 = steady_clock::now();
    Rfc2217Transport::Timing quick;
    quick.connectMs = 300;
    o = Rfc2217Transport::Open("rfc2217://192.0.2.1:2217", quick);
    EXPECT_EQ(o.error, OpenError::Unreachable) << o.detail;
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1500));

    o = OpenSerialTransport("rfc2217://no-such-host.invalid:2217");
    EXPECT_EQ(o.error, OpenError::Unreachable) << o.detail;

    for (const char* name :
         {"rfc2217://", "rfc2217://host", "rfc2217://host:", "rfc2217://:80", "rfc2217://host:0",
          "rfc2217://host:65536", "rfc2217://host:8x", "rfc2217://::1:80", "rfc2217://[::1",
          "rfc2217://[::1]80", "rfc2217://a b:80"}) {
        o = OpenSerialTransport(name);
        EXPECT_EQ(o.error, OpenError::BadName) << name << ": " << o.detail;
    }
    std::string host, port;
    ASSERT_TRUE(Rfc2217Transport::ParseName("RFC2217://[fe80::1]:4001/", host, port));
    EXPECT_EQ(host, "fe80::1");
    EXPECT_EQ(port, "4001");
}

}  // namespace
}  // namespace kestrune
