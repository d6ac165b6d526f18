#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"
#include "link/transport/TransportFactory.h"
#include "sim/SerialPeer.h"
#include "sim/SimLine.h"

namespace kestrune::sim {

struct SimSlot;

// The host end of a SimLine as a serial port, on a VirtualClock, in the caller's thread.
//
// Time passes only through the clock: WaitForInput moves it forward to the moment enough bytes
// have arrived, or by the whole time-out; whoever sleeps on the same clock makes time pass for
// the device too, since the line catches up at the next call. Write behaves like a real driver
// with a large output queue: it returns at once and moves no time, the bytes leave one after the
// other at their character times. Once a drop fault has fired, Read still hands out what had
// arrived and then fails, and Write fails, until the port is opened again.
class SimTransport final : public SerialTransport {
public:
    SimTransport(std::string name, std::shared_ptr<SimSlot> slot);
    ~SimTransport() override;

    const std::string& Name() const override { return name_; }
    bool IsOpen() const override;
    void Close() override;

    bool Configure(const LineSettings& settings) override;
    LineSettings Settings() const override;

    bool Write(const uint8_t* data, size_t count) override;
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
    size_t QueuedInput() override;
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override;
    void Purge(bool transmit, bool receive) override;

    bool SetBreak(bool on) override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;

private:
    SimLine* Line() const;
    // Switches one of the host's control lines (break, DTR, RTS) at the current time.
    bool SetControl(void (SimLine::*set)(bool, uint64_t), bool on);
    uint64_t Now() const;

    std::string name_;
    std::shared_ptr<SimSlot> slot_;
    bool open_ = true;
};

// The simulated devices that "sim:NAME" opens in process. A name opens once at a time: a second
// open while the first is held fails with Busy, as an OS port held by another program does.
class SimRegistry {
public:
    static SimRegistry& Instance();

    // Serves line, which runs on clock, as "sim:NAME". False when NAME is empty or taken. line
    // and clock must stay until Remove.
    bool Add(const std::string& name, SimLine& line, VirtualClock& clock);
    // Withdraws NAME; ports still open on it fail from then on.
    void Remove(const std::string& name);
    // Opens "sim:NAME" (also accepts a trailing colon).
    OpenOutcome Open(const std::string& portName);
};

// Makes OpenSerialTransport serve "sim:" names from SimRegistry. Safe to call repeatedly.
void RegisterSimScheme();

// A SerialPeer served in process under a unique "sim:" name for as long as this object lives:
// the peer, its line and (unless a shared one is given, e.g. for two ports of one test) its
// virtual clock. Meant for tests of everything that talks to a port.
class VirtualDevice {
public:
    explicit VirtualDevice(std::unique_ptr<SerialPeer> peer, VirtualClock* sharedClock = nullptr,
                           const std::string& name = {});
    // peer is not owned and must outlive this object.
    explicit VirtualDevice(SerialPeer& peer, VirtualClock* sharedClock = nullptr,
                           const std::string& name = {});
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // "sim:NAME", what OpenSerialTransport takes.
    const std::string& PortName() const { return portName_; }
    VirtualClock& Clock() { return *clock_; }
    SimLine& Line() { return *line_; }
    SerialPeer& Peer() { return *peer_; }
    // Opens the port directly, with the same rules as OpenSerialTransport.
    OpenOutcome Open();

private:
    void Register(const std::string& name);

    std::unique_ptr<SerialPeer> ownedPeer_;
    SerialPeer* peer_;
    std::unique_ptr<VirtualClock> ownedClock_;
    VirtualClock* clock_;
    std::unique_ptr<SimLine> line_;
    std::string name_;
    std::string portName_;
};

}  // namespace kestrune::sim
