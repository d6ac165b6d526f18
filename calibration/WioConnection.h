#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/CalStatus.h"
#include "calibration/WioDevice.h"
#include "link/Profile.h"
#include "link/transport/Clock.h"

namespace kestrune {

// Result codes of ConnectDevice.
enum class ConnectCode : int {
    Connected = 0,
    CannotOpen = 1,
    StatusFailed = 2,
    NotIoClient = 3,
    ModbusFailed = 4,
    BaudDiffers = 5,
    PassThroughFailed = 6,
    NoAnswer = 7,
};

// The status text of a connection code; empty for the codes that have none of their own
// (5 and 6, which the Connect command shows as connected).
std::string ConnectStatusText(ConnectCode code, const std::string& portName);

// What the status line says when no PC port has been chosen and none is found.
inline constexpr const char* kNoPortChosenText =
    "No PC port is chosen: choose one with File > Communication, or start the program with "
    "the port's name (KestruneIoCal ttyUSB0)";

// The available PC ports, each name followed by ":" (the port discovery's ListPortNames).
using PortLister = std::function<std::vector<std::string>()>;

// How the calibration program reaches the wireless I/O client: it finds the device's
// microcontroller on a PC port (baud search, then the other ports), checks that it is a
// wireless I/O client (family 3), takes the I/O client's Modbus settings, asks for
// pass-through towards the I/O client and switches the link to Modbus, then reads the
// identity. Progress goes to the status line; settings found are saved to the profile.
class CWioConnection {
public:
    CWioConnection(CWioDevice& device, Profile& profile, CalStatus& status, PortLister ports,
                   Clock& clock);

    // The Connect command: "Connecting...", ConnectDevice with the stored settings; when the
    // I/O client runs at another rate than the maintenance port, moves the maintenance port to
    // that rate (saved when it succeeded) and connects again. Shows the status text and returns
    // the final code; the caller runs its page's Activate step for 0, 5 and 6.
    ConnectCode Connect();
    static bool ActivatesPage(ConnectCode code) {
        return code == ConnectCode::Connected || code == ConnectCode::BaudDiffers ||
               code == ConnectCode::PassThroughFailed;
    }

    // One connection attempt with the settings given: their port, then (AutoPort) every
    // other listed port. A failure closes the port (a pass-through asked for is ended with a break
    // first); an unsuccessful port search gives 7. A port where a wireless I/O client answered ends
    // the search with its own code (4, 5 or 6): the Connect command then deals with it there.
    ConnectCode ConnectDevice(const SCommSettings& settings);
    // Codes that mean a wireless I/O client answered on the port tried.
    static bool FoundIoClient(ConnectCode code) {
        return code == ConnectCode::ModbusFailed || code == ConnectCode::BaudDiffers ||
               code == ConnectCode::PassThroughFailed;
    }

    // The 100 ms break that makes the device leave pass-through (Exit, end of the program).
    // False when no port is open.
    bool SendBreak();
    // The Exit button and the end of the program: the break, or "ERROR-Communication Link
    // Failed" when no port is open. The link is closed either way.
    void Exit();
    // Closes the link (the "Communication" command, the end of the program). An open link
    // speaks through the device's pass-through: the break ends that first.
    void Close();

    const std::array<uint8_t, 3>& StatusBytes() const { return statusBytes_; }
    const std::array<uint8_t, 7>& IoSettings() const { return ioSettings_; }

private:
    ConnectCode TryPort();
    // Status, I/O client settings, baud check and pass-through once the microcontroller
    // answered at baud code b.
    ConnectCode AfterPing(int b);
    // Takes the I/O client's character format, address and mode into the stored settings
    // (the baud code stays the PC's), into the link and the profile.
    void ApplyIoSettings();
    // Switches the link to the I/O client's settings and reads its identity.
    ConnectCode SwitchToModbus();
    void Trying(const std::string& port, int baudCode);

    CWioDevice& device_;
    Profile& profile_;
    CalStatus& status_;
    PortLister ports_;
    Clock& clock_;
    std::array<uint8_t, 3> statusBytes_{};
    std::array<uint8_t, 7> ioSettings_{};
};

}  // namespace kestrune
