#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/Profile.h"

namespace kestrune {

// One serial port found on the machine.
struct SSerInfo {
    std::string devicePath;    // path to open the port by, where the inventory gives one
    std::string portName;      // short name: COM3, ttyUSB0, rfc2217://host:port
    std::string friendlyName;  // name for people
    std::string description;   // the friendly name without its "(port)" suffix
    bool usbDevice = false;
    bool unavailable = false;  // opening it failed when the list was made
};

// Raised when the port inventory cannot be read; what() carries the text for people.
class PortEnumerationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A port as an inventory reports it, before the naming rules and the availability test.
struct PortRecord {
    std::string portName;
    std::string devicePath;
    std::string friendlyName;
    std::string description;
    bool usbDevice = false;
};

// Where ports come from. ListPorts raises PortEnumerationError when the inventory fails.
class PortInventory {
public:
    virtual ~PortInventory() = default;
    virtual std::vector<PortRecord> ListPorts() = 0;
};

// The ports of this machine that have a driver (libserialport; never pseudo-terminals; on
// Windows the system's COM port list), then the network ports named in the profile value
// "NetworkPorts" of section "Settings", one rfc2217:// name per line. /dev/ttySn is reported as
// COM(n+1), the name that opens it; other device files by their name under /dev (ttyUSB0).
class SystemPortInventory final : public PortInventory {
public:
    // profile may be null: no network ports.
    explicit SystemPortInventory(const Profile* profile = nullptr) : profile_(profile) {}
    std::vector<PortRecord> ListPorts() override;

private:
    const Profile* profile_;
};

// The network port names held in a "NetworkPorts" profile text.
std::vector<std::string> ParseNetworkPorts(const std::string& text);
// True for a network port name (rfc2217://host:port).
bool IsNetworkPortName(const std::string& name);
// Adds a network port (a trailing colon dropped) to the profile's "NetworkPorts", so that it
// stays in the port lists once another port is chosen; false for any other name or one listed
// already.
bool RememberNetworkPort(Profile& profile, const std::string& name);

// The name a device path is opened by: /dev/ttyS0 → COM1, /dev/ttyUSB0 → ttyUSB0.
std::string PortNameForDevicePath(const std::string& path);

// True when the port can be used now. The default opens it through the transport factory
// and closes it at once.
using PortProbe = std::function<bool(const std::string& portName)>;
bool ProbePortByOpening(const std::string& portName);

// What a port box shows: the names (with a trailing colon) and the entry to select.
struct PortComboContent {
    std::vector<std::string> names;
    int selected = -1;  // -1 only when names is empty
    std::string error;  // the enumeration error, when there was one
};

// The list of ports for the connection search and the port boxes.
class PortDiscovery {
public:
    explicit PortDiscovery(PortInventory& inventory, PortProbe probe = ProbePortByOpening)
        : inventory_(inventory), probe_(std::move(probe)) {}

    // Fills list (cleared first) with one record per port name, in inventory order: a name
    // starting with COM must carry a number from 1 to 256; the first record of a name wins;
    // an empty friendly name becomes the port name; an empty description becomes the
    // friendly name without a trailing " (...)". Raises PortEnumerationError.
    void EnumerateSerialPorts(std::vector<SSerInfo>& list);
    // The available ports' names, each followed by a colon. Never raises: a failed
    // enumeration leaves names empty and, when error is given, the reason there.
    void ListPortNames(std::vector<std::string>& names, std::string* error = nullptr);
    // The port box: the available ports, plus current when it is not among them (the port in
    // use is held open and so tests unavailable); selects current, else the first entry.
    PortComboContent FillPortCombo(const std::string& current);

private:
    PortInventory& inventory_;
    PortProbe probe_;
};

}  // namespace kestrune
