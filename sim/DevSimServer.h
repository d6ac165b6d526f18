#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/transport/SocketHandle.h"
#include "link/transport/WakePipe.h"
#include "sim/LineFaults.h"
#include "sim/PtyPort.h"
#include "sim/Rfc2217Session.h"
#include "sim/SerialPeer.h"
#include "sim/SimLine.h"
#include "sim/Transcript.h"

namespace kestrune::sim {

// One device as the server is to serve it.
struct ServedDevice {
    std::shared_ptr<SerialPeer> peer;
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;
    std::string ptyLink;  // empty: none
    uint64_t latencyUs = 1000;
    LineFaults faults;
    std::string transcriptPath;  // empty: none
};

// Serves simulated devices in real time: each on its own loopback RFC 2217 port and optionally
// on a pseudo-terminal, to one client at a time: a second network connection is closed at once,
// and so is one while a program has the pseudo-terminal open; while a network client has the
// device, the pseudo-terminal is locked as a serial port in use and its input is dropped. One
// thread, one poll loop: it sleeps until a socket or terminal has something, or until the next
// byte is due on a line (pseudo-terminals add a look at their attributes every few
// milliseconds). The last byte of an answer, which a host waits for, is handed on at its time:
// the loop wakes a little early for it and waits the rest out awake. A device keeps running between clients; what it sends while nobody listens is
// lost, as on a cable that is not plugged in.
class DevSimServer {
public:
    explicit DevSimServer(std::vector<ServedDevice> devices);
    ~DevSimServer();
    DevSimServer(const DevSimServer&) = delete;
    DevSimServer& operator=(const DevSimServer&) = delete;

    // Binds every port, opens terminals and transcripts. False with a message.
    bool Start(std::string& error);
    // "rfc2217://HOST:PORT" of each device, in order, after Start.
    std::vector<std::string> Urls() const;
    // The line of the index-th device, after Start.
    const SimLine& Line(size_t index) const;
    // "LINK -> /dev/pts/N" of each device served on a pseudo-terminal.
    std::vector<std::string> PtyDescriptions() const;
    // The line of device index, after Start; it is the serving thread's while Run goes on.
    SimLine& Line(size_t index);
    // Serves until Stop; returns 0, or 1 after a failure of the loop itself.
    int Run();
    // Ends Run from any thread or a signal handler.
    void Stop();

private:
    struct Slot;

    void ServeLine(Slot& slot, uint64_t nowUs);
    void Accept(Slot& slot, uint64_t nowUs);
    void ReadClient(Slot& slot, uint64_t nowUs);
    void FlushClient(Slot& slot);
    void CloseClient(Slot& slot);
    // A line of the device's transcript, when it has one.
    void Note(Slot& slot, uint64_t nowUs, const std::string& text);
    void ReadPty(Slot& slot, uint64_t nowUs);
    void FlushPty(Slot& slot);
    uint64_t NowUs() const;

    std::vector<ServedDevice> devices_;
    std::vector<std::unique_ptr<Slot>> slots_;
    uint64_t originUs_ = 0;
    WakePipe wake_;
};

}  // namespace kestrune::sim
