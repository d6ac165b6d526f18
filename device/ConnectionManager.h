#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/CISMDevice.h"
#include "device/PageHooks.h"

namespace kestrune {

class MSP_BootLoader;
class SerialTransport;

// The names of the available ports, each followed by a colon, in the order to try them.
using PortNameLister = std::function<std::vector<std::string>()>;

// Finds the device: the stored port at its rate, a device halted in its boot loader, every
// rate on the stored port, then every other available port. Remembers the winning port in the
// profile (section "Settings": "Port", "CommSettings", "AutoPort") and shows progress on the
// device's status line. Runs on the caller's thread and blocks it until it ends; when the
// port's cancel flag is raised it stops at its next ping and reports nothing more.
class ConnectionManager {
public:
    static constexpr uint32_t kBootLoaderRestartMs = 4000;
    static constexpr uint32_t kAfterConnectMs = 100;
    static constexpr uint32_t kCloseSettleMs = 250;
    static constexpr int kPassThroughBreakMs = 500;  // ends a pass-through left running
    static constexpr uint32_t kAfterBreakMs = 125;
    static constexpr int kAutoPortUnset = 999;

    // pages: the sheet's pages the search tells (the console steps aside, the System Config
    // page reads the device found); null for none. lister empty: the machine's ports
    // (ListPortNames over the system's inventory and the profile's network ports).
    explicit ConnectionManager(CISMDevice& device, SheetHooks* pages = nullptr,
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

    // A ping is one byte that a line carrying noise may answer by chance. With confirm set, a
    // port and rate count as the device's only when the device also answers one framed status
    // request there; nothing is remembered of a line that does not.
    void SetConfirmWithRequest(bool confirm) { confirm_ = confirm; }
    // Writes "Port" and "CommSettings" from the port a device answered on.
    void StoreWorkingSettings();

private:
    void CheckBootLoader();
    // Restarts the device's own firmware from its boot loader's line, lets the line settle and
    // closes it. False when the line had gone, so the restart may not have reached the device.
    bool RestartAndClose(MSP_BootLoader& loader, SerialTransport& line);
    // The device answers at the port's rate: a ping, and with confirm_ a framed request.
    bool Answers(int pingResult);
    void ShowTrying(const std::string& name, int rate);

    CISMDevice& device_;
    SheetHooks* pages_;
    PortNameLister lister_;
    bool foundInBootLoader_ = false;
    bool confirm_ = false;
};

// The port number kept in "CommSettings": the decimal number at the end of the port name (a
// trailing colon aside), 1 when there is none.
int PortNumberOf(const std::string& portName);

// "Reading the device on <port> at <rate> baud...": the device was found and is being read.
std::string ReadingText(const std::string& portName, int baudRate);

// "Connecting - Trying <port> at <rate> baud".
std::string TryingText(const std::string& portName, int baudRate);

}  // namespace kestrune
