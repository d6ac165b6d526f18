// The simulator under load and misuse: its queues are bounded as a real UART's are, and it
// serves one client at a time across its network port and its pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "link/transport/TransportFactory.h"
#include "sim/DevSimServer.h"
#include "sim/SimLine.h"
#include "sim/SimTransport.h"
#include "tests/sim/TestPeers.h"

namespace kestrune::sim {
namespace {

using testing::RecordingPeer;

// Answers every character it hears with a flood of bytes.
class FloodPeer final : public SerialPeer {
public:
    // Fills flood_ with count bytes of 0x55 once, so each character heard is answered with the
    // same whole buffer.
    explicit FloodPeer(size_t count) : flood_(count, 0x55) {}
    LineSettings UartSettings() const override { return {115200}; }
    // The character's value is ignored; the flood is sent at the time the character arrived, so
    // one byte from the host can ask for far more than a queue holds.
    void OnCharacter(uint8_t, uint64_t atUs, ByteSink& out) override {
        out.Send(flood_.data(), flood_.size(), atUs);
    }

private:
    std::vector<uint8_t> flood_;
};

// Both directions are tested. First, the host writes more than its transmit queue holds. Then a
// peer answers with more than the host's receive queue holds while nobody reads.
TEST(SimOverload, TheHostQueuesAreBoundedAndAnOverrunIsInTheTranscript) {
    {
        RecordingPeer peer;
        SimLine line(peer);
        std::ostringstream text;
        Transcript transcript(text);
        line.SetTranscript(&transcript);
        // 1 << 20 is 1,048,576 bytes, far beyond kQueueLimit, so nearly all of it must be refused
        // in the one call.
        const std::vector<uint8_t> flood(1 << 20, 0xA5);  // 1 MB written at once
        line.HostWrite(flood.data(), flood.size(), 0);
        EXPECT_LE(line.HostPendingOutput(0), SimLine::kQueueLimit);
        EXPECT_EQ(line.HostTransmitRoom(0), 0u);
        // The overrun line must give the exact excess, flood.size() - kQueueLimit. The failure
        // message shows only the first 200 characters of the transcript.
        EXPECT_NE(
            text.str().find("overrun: transmit queue full, " +
                            std::to_string(flood.size() - SimLine::kQueueLimit) + " bytes dropped"),
            std::string::npos)
            << text.str().substr(0, 200);
        // The line drains at its own rate and takes bytes again.
        line.AdvanceTo(2'000'000);
        // Two simulated seconds let the transmitter send part of its queue, so room opens again;
        // nothing already dropped is taken back.
        EXPECT_GT(line.HostTransmitRoom(2'000'000), 0u);
    }
    {
        // Three queue limits of answer to a single poke, so the host's receive queue must
        // overflow.
        FloodPeer peer(3 * SimLine::kQueueLimit);
        SimLine line(peer);
        // Host settings match FloodPeer's UartSettings of 115200, so the poke is heard and the
        // answers read at the same rate.
        line.SetHostSettings({115200}, 0);
        std::ostringstream text;
        Transcript transcript(text);
        line.SetTranscript(&transcript);
        const uint8_t poke = 0x01;
        line.HostWrite(&poke, 1, 0);
        // At ten seconds the whole flood has had time to arrive. The queued count stops at exactly
        // kQueueLimit because nothing reads.
        EXPECT_EQ(line.HostQueued(10'000'000), SimLine::kQueueLimit);  // nobody reads
        EXPECT_NE(text.str().find("overrun: receive queue full"), std::string::npos);
    }
}

// Unlike HostWrite, the transport's Write must accept five queue limits and deliver every byte.
// Loss here would mean the in-process port drops bytes instead of waiting for room.
TEST(SimOverload, AnInProcessPortWaitsForRoomAndLosesNothing) {
    VirtualDevice device(std::make_unique<RecordingPeer>());
    OpenOutcome outcome = device.Open();
    ASSERT_NE(outcome.transport, nullptr) << outcome.detail;
    const std::vector<uint8_t> data(5 * SimLine::kQueueLimit, 0x3C);
    ASSERT_TRUE(outcome.transport->Write(data.data(), data.size()));
    // The line runs only when advanced; ten seconds past the device clock gives the whole write
    // time to reach the peer.
    device.Line().AdvanceTo(device.Clock().NowUs() + 10'000'000);
    // The cast holds because the device was built with a RecordingPeer.
    auto& peer = static_cast<RecordingPeer&>(device.Peer());
    EXPECT_EQ(peer.heard.size(), data.size());
}

// A device served in real time on a loopback port and a pseudo-terminal.
class ServedOnBoth {
public:
    // mkdtemp replaces the XXXXXX in pattern, giving a folder of its own to each run for the pty
    // link and the transcript. Run starts on its own thread only if Start succeeded, so the
    // destructor must cope with no thread.
    ServedOnBoth() {
        char pattern[] = "/tmp/kestrune-overload-XXXXXX";
        folder_ = mkdtemp(pattern);
        ServedDevice served;
        // The second argument turns on echo, which the ping at the end of the test relies on.
        served.peer = std::make_shared<RecordingPeer>(LineSettings{}, true);
        served.ptyLink = folder_ + "/tty";
        served.transcriptPath = folder_ + "/transcript.txt";
        server_ = std::make_unique<DevSimServer>(std::vector<ServedDevice>{served});
        std::string error;
        started_ = server_->Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            thread_ = std::thread([this] { server_->Run(); });
    }
    // Order matters: Stop lets Run return, the join waits for it, and the server is destroyed
    // before its folder is removed.
    ~ServedOnBoth() {
        server_->Stop();
        if (thread_.joinable())
            thread_.join();
        server_.reset();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // at(0) throws if the server lists no URL.
    std::string Url() const { return server_->Urls().at(0); }
    std::string Pty() const { return folder_ + "/tty"; }
    bool Started() const { return started_; }

private:
    std::string folder_;
    std::unique_ptr<DevSimServer> server_;
    std::thread thread_;
    bool started_ = false;
};

// One served device, with two ways in. Whichever client opens first holds the device, and every
// other open, by either way, gets Busy until it closes.
TEST(SimOverload, OneClientAtATimeAcrossTheNetworkPortAndThePseudoTerminal) {
    ServedOnBoth device;
    ASSERT_TRUE(device.Started());
    {
        OpenOutcome network = OpenSerialTransport(device.Url());
        ASSERT_NE(network.transport, nullptr) << network.detail;
        // A second network client is refused while the first holds the device.
        OpenOutcome second = OpenSerialTransport(device.Url());
        EXPECT_EQ(second.error, OpenError::Busy) << second.detail;
        // The pseudo-terminal is refused too, with no transport, while the network client holds
        // the device.
        OpenOutcome tty = OpenSerialTransport(device.Pty());
        EXPECT_EQ(tty.transport, nullptr);
        EXPECT_EQ(tty.error, OpenError::Busy) << tty.detail;
        // Closing is not taken as instant, so the next open is retried.
        network.transport->Close();
    }
    // Once the network client has gone, the pseudo-terminal is free; while it is held, the
    // network port is refused.
    std::unique_ptr<SerialTransport> tty;
    // Up to 50 tries 20 ms apart, about a second, for the server to see the network client gone.
    for (int i = 0; i < 50 && !tty; ++i) {
        OpenOutcome o = OpenSerialTransport(device.Pty());
        tty = std::move(o.transport);
        if (!tty)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(tty, nullptr);
    // Held from the pty, the device now refuses the network port.
    OpenOutcome network = OpenSerialTransport(device.Url());
    EXPECT_EQ(network.error, OpenError::Busy) << network.detail;
    // The terminal's user still drives the device: an echo comes back.
    const uint8_t ping = 0x80;
    ASSERT_TRUE(tty->Write(&ping, 1));
    // The echoing peer must return the one byte before the limit of 2000 runs out.
    EXPECT_EQ(tty->WaitForInput(1, 2000), 1u);
    tty->Close();
    tty.reset();
    // The network port opens again once the pty is released; it is polled as before.
    OpenOutcome later;
    for (int i = 0; i < 50 && !later.transport; ++i) {
        later = OpenSerialTransport(device.Url());
        if (!later.transport)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(later.transport, nullptr) << later.detail;
}

}  // namespace
}  // namespace kestrune::sim
