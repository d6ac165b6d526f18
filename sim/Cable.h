#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/DevSimServer.h"
#include "sim/SerialPeer.h"
#include "sim/SimLine.h"

namespace kestrune::sim {

// One end of a simulated null-modem cable, in the place of a device on a SimLine: what the
// host of this end sends, it passes to the other end, whose line delivers it to the other host.
//
// An end's UART runs at the other host's settings, so a host hears the other host's bytes back
// to back at the sender's character time: the stream keeps the line's full rate, and each byte
// arrives one character time after it has left its sender (the end relays it whole, as a
// receiver must). Two hosts set differently hear garbage or nothing, as on a real cable (the
// line model judges each byte at both hops). A break is not passed on.
class CableEnd final : public SerialPeer {
public:
    // Joins two ends: each line's host is the other end's far side. The lines belong to the
    // caller and must outlive the ends' use; everything runs on the lines' one thread.
    static void Join(CableEnd& a, const SimLine& lineA, CableEnd& b, const SimLine& lineB);

    LineSettings UartSettings() const override;
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;
    uint64_t NextWakeUs() const override;

private:
    struct Pending {
        uint8_t byte;
        uint64_t atUs;
    };

    CableEnd* other_ = nullptr;
    const SimLine* otherLine_ = nullptr;
    std::deque<Pending> pending_;  // from the other host, to leave on this end's line
    uint64_t seenUs_ = 0;
};

// What one side of the cable is served with.
struct CablePort {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;
    uint64_t latencyUs = 0;
    // Byte faults of this side: to-device counts the bytes its host sends into the cable,
    // to-host the bytes that reach its host; drop closes this side's client.
    LineFaults faults;
    std::string transcriptPath;
};

// Two loopback RFC 2217 ports joined like a null-modem cable, in real time: the bytes each
// client writes reach the other client at the line's character time.
class CableServer {
public:
    CableServer(const CablePort& a, const CablePort& b);

    bool Start(std::string& error);
    // "rfc2217://HOST:PORT" of both sides, after Start.
    std::vector<std::string> Urls() const { return server_.Urls(); }
    int Run() { return server_.Run(); }
    void Stop() { server_.Stop(); }

private:
    static ServedDevice Served(const CablePort& port, std::shared_ptr<SerialPeer> end);

    std::shared_ptr<CableEnd> a_;
    std::shared_ptr<CableEnd> b_;
    DevSimServer server_;
};

}  // namespace kestrune::sim
