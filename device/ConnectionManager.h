#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/CISMDevice.h"

namespace kestrune {

// The pages the connection manager works with. The program shell fills this in; every call
// has a harmless default so that a program without pages (the command-line tool) passes none.
class ConnectionPages {
public:
    virtual ~ConnectionPages() = default;

    // True when the maintenance console page is the active page of the main sheet.
    virtual bool IsConsoleActive() { return false; }
    // The console page's reader steps aside (background log mode) while the search runs...
    virtual void EnterBackgroundLogMode() {}
    // ...and gets its own log settings back afterwards.
    virtual void RestoreLogSettings() {}
    // The System Config page reads the whole device and fills itself.
    virtual void ReadDevice() {}
    // The console page rebuilds its port list with current selected.
    virtual void FillPortCombo(const std::string& current) { (void)current; }
};

// The names of the available ports, each followed by a colon, in the order to try them.
using PortNameLister = std::function<std::vector<std::string>()>;

// Finds the device: the stored port at its rate, a device halted in its boot loader, every
// rate on the stored port, then every other available port. Remembers the winning port in the
// profile (section "Settings": "Port", "CommSettings", "AutoPort") and shows progress on the
// device's status line. Runs on the caller's thread and blocks it until it ends.
class ConnectionManager {
public:
    static constexpr uint32_t kBootLoaderRestartMs = 4000;
    static constexpr uint32_t kAfterConnectMs = 100;
    static constexpr uint32_t kCloseSettleMs = 250;
    static constexpr int kPassThroughBreakMs = 500;  // ends a pass-through left running
    static constexpr uint32_t kAfterBreakMs = 125;
    static constexpr int kAutoPortUnset = 999;
    static constexpr const char* kCannotOpenText = "Cannot open port = ";

    // pages may be null. lister empty: the machine's ports (ListPortNames over the system's
    // inventory and the profile's network ports).
    explicit ConnectionManager(CISMDevice& device, ConnectionPages* pages = nullptr,
                               PortNameLister lister = {});

    // Leaves the device connected, or reports that it was not found; true when connected.
    bool Connect();
    // True when a device answered on that port at one of the eight rates, starting with the
    // port's current rate; then "Port" and "CommSettings" are written.
    bool TryPort(const std::string& name);
    // "Connected on <port> at <rate> baud" / "ERROR-device not detected".
    void ShowConnected();
    void ShowNotDetected();

    // Whether the last Connect found the device waiting in its boot loader (and restarted it).
    bool FoundInBootLoader() const { return foundInBootLoader_; }

private:
    void CheckBootLoader();
    // Writes "Port" and "CommSettings" from the port a device answered on.
    void StoreWorkingSettings();
    void ShowTrying(const std::string& name, int rate);

    CISMDevice& device_;
    ConnectionPages* pages_;
    PortNameLister lister_;
    bool foundInBootLoader_ = false;
};

// The port number kept in "CommSettings": the decimal number at the end of the port name (a
// trailing colon aside), 1 when there is none.
int PortNumberOf(const std::string& portName);

// "Connecting - Trying <port> at <rate> baud".
std::string TryingText(const std::string& portName, int baudRate);

}  // namespace kestrune
