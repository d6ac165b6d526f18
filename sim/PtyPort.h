#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/transport/SerialTransport.h"

namespace kestrune::sim {

// A pseudo-terminal that stands in for the device's end of a serial cable: a program opens the
// slave (through the symbolic link) as it would a serial port, the simulator reads and writes
// the master. The slave starts raw at 9600 8N1; the line settings are whatever the slave's user
// sets in the terminal attributes, read back with SettingsNow. The simulator keeps the slave open
// itself, so that the master never sees a hang-up when the user closes it. A pseudo-terminal has
// no break, DTR or RTS. POSIX only: on Windows Open reports that there are none
// (WinPtyPort.cpp).
class PtyPort {
public:
    // Opens a pseudo-terminal and points link at its slave. An existing symbolic link at link is
    // replaced; any other file there is an error. Null with a message on failure.
    static std::unique_ptr<PtyPort> Open(const std::string& link, std::string& error);
    ~PtyPort();  // removes the link (when it still points at the slave) and closes
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // The master's descriptor, for poll().
    int MasterFd() const { return master_; }
    // Reads from / writes to the master without waiting: the count moved, or -1 (nothing
    // waiting, no room, or a failure).
    long ReadMaster(uint8_t* buffer, size_t capacity);
    long WriteMaster(const char* data, size_t count);
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& Link() const { return link_; }
    // The rate and format in the slave's terminal attributes; false when they cannot be read.
    bool SettingsNow(LineSettings& out) const;

    // True while another program has the slave open (counted from the opens and closes seen
    // since the terminal was made).
    bool InUse();
    // While reserved, the slave holds the exclusive lock that serial tools take on a port, so
    // that they find it in use (a network client has the device).
    void Reserve(bool on);

private:
    PtyPort() = default;

    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    int users_ = 0;
    bool reserved_ = false;
    std::string slavePath_;
    std::string link_;
};

}  // namespace kestrune::sim
