/*
 * Finds the wireless I/O client's microcontroller on a PC port and turns the link into a Modbus
 * connection through it. Connect loads the profile's settings and calls ConnectDevice, which runs
 * TryPort on the chosen port and then, when auto-port allows, on every other listed port. TryPort
 * pings at the stored baud code and, with auto-baud, at each code of kSearchOrder. After an
 * answer, AfterPing reads the status and I/O settings and asks for pass-through, and
 * SwitchToModbus reopens the link at the I/O client's settings. Every micro command goes through
 * OnPort under the port lock, and ioSettings_ carries the I/O client's settings from AfterPing to
 * SwitchToModbus and Connect.
 */
#include "calibration/WioConnection.h"

#include <cstdio>

#include "calibration/CommProfile.h"
#include "calibration/MicroCommands.h"
#include "link/transport/LineCodes.h"
#include "modbus/CommSettings.h"

namespace kestrune {

namespace {

// Covers codes 0 to 7, so the search also retries the code that just went unanswered.
constexpr int kSearchOrder[8] = {3, 4, 5, 6, 7, 0, 1, 2};  // 9600 first, then up, then 1200
// The third status byte must equal this for the device to count as a wireless I/O client.
constexpr uint8_t kIoClientFamily = 3;
constexpr int kModbusTimeoutMs = 3000;
constexpr uint32_t kSwitchSettleMs = 100;

// Runs f with the micro commands on the open port, under the port's lock; false when no port
// is open.
template <typename F>
bool OnPort(Clock& clock, F f) {
    // The lock object lives until OnPort returns, so it is held for the whole of f.
    auto hold = CModbusLink::LockPort();
    SerialTransport* port = CModbusLink::PortHandle();
    if (!port)
        return false;
    // A MicroCommands is built anew for each call, on whichever port is open at that moment.
    MicroCommands micro(*port, clock);
    return f(micro);
}

std::string WithoutColon(const std::string& name) {
    // Drops one trailing colon so a listed name such as "ttyUSB0:" matches a stored "ttyUSB0"; an
    // empty name stays empty.
    return !name.empty() && name.back() == ':' ? name.substr(0, name.size() - 1) : name;
}

}  // namespace

std::string ConnectStatusText(ConnectCode code, const std::string& portName) {
    switch (code) {
        case ConnectCode::Connected:
            return "Connected on " + portName;
        case ConnectCode::CannotOpen:
            return "ERROR-Cannot open " + portName;
        case ConnectCode::StatusFailed:
            return "ERROR-Read Device Status Failed";
        case ConnectCode::NotIoClient:
        case ConnectCode::NoAnswer:
            return "ERROR-Device Not Detected";
        case ConnectCode::ModbusFailed:
            return "ERROR-Modbus Query Failed";
        case ConnectCode::BaudDiffers:
        case ConnectCode::PassThroughFailed:
            // These two codes fall through to the empty string below; Connect shows them as
            // connected instead.
            break;
    }
    return {};
}

CWioConnection::CWioConnection(CWioDevice& device, Profile& profile, CalStatus& status,
                               PortLister ports, Clock& clock)
    : device_(device),
      profile_(profile),
      status_(status),
      ports_(std::move(ports)),
      clock_(clock) {}

void CWioConnection::Trying(const std::string& port, int baudCode) {
    char text[160];
    // A long port name is cut so the text stays within 159 characters.
    std::snprintf(text, sizeof text, "Trying %s at baud rate %d", port.c_str(),
                  static_cast<int>(BaudCodeToRate(baudCode)));
    status_.SetStatus(text);
}

bool CWioConnection::SendBreak() {
    return OnPort(clock_, [](MicroCommands& m) { return m.SendBreak(); });
}

void CWioConnection::Exit() {
    // Exit reports a missing port, while Close below ends the same way silently.
    if (!SendBreak())
        status_.ShowLinkFailed("ERROR-");
    device_.Link().Close();
}

void CWioConnection::Close() {
    SendBreak();
    device_.Link().Close();
}

// Index 0 of ioSettings_ is the I/O client's baud code and is left out here, so the PC keeps its
// maintenance rate; index 6 is not used.
void CWioConnection::ApplyIoSettings() {
    SCommSettings s = device_.Link().GetSettings();
    s.dataBits = ioSettings_[1];
    s.parity = ioSettings_[2];
    s.mode = ioSettings_[3];
    s.stopBits = ioSettings_[4];
    s.slaveAddress = ioSettings_[5];
    device_.Link().SetSettings(s);
    // Saved before AfterPing checks the baud code, so the profile keeps the format even when the
    // result is BaudDiffers.
    SaveCommSettings(profile_, s);
}

ConnectCode CWioConnection::SwitchToModbus() {
    SCommSettings s = device_.Link().GetSettings();
    s.baudIndex = ioSettings_[0];
    s.dataBits = ioSettings_[1];
    s.parity = ioSettings_[2];
    s.mode = ioSettings_[3];
    s.stopBits = ioSettings_[4];
    s.slaveAddress = ioSettings_[5];
    // Unlike ApplyIoSettings, the baud code also comes from the I/O client, and the auto-baud and
    // auto-port flags are cleared in the link only.
    s.responseTimeout = kModbusTimeoutMs;
    s.reserved = 1;
    s.autoBaud = 0;
    s.autoPort = 0;
    device_.Link().SetSettings(s);  // not saved: the profile keeps the PC's own settings
    // The close, sleep and reopen let the new settings take effect after the device has changed
    // its rate.
    device_.Link().Close();
    // The device switches its line to the pass-through rate just after its acknowledgement.
    clock_.SleepMs(kSwitchSettleMs);
    if (!device_.Link().Open())
        return ConnectCode::CannotOpen;
    // The identity read is the first Modbus exchange, so success shows the pass-through works.
    if (device_.ReadIdentity())
        return ConnectCode::Connected;
    SendBreak();  // the device passes the line through: the break ends that
    return ConnectCode::ModbusFailed;
}

ConnectCode CWioConnection::AfterPing(int b) {
    // Each step stops at its first failure with its own code: 2 when the status read fails, 3 for
    // another family, 4 when the settings read fails, 5 at a rate mismatch.
    std::array<uint8_t, 3> status{};
    if (!OnPort(clock_, [&](MicroCommands& m) { return m.ReadStatus(status); }))
        return ConnectCode::StatusFailed;
    statusBytes_ = status;
    // statusBytes_ is stored even when the family check fails.
    if (status[2] != kIoClientFamily)
        return ConnectCode::NotIoClient;
    std::array<uint8_t, 7> io{};
    if (!OnPort(clock_, [&](MicroCommands& m) { return m.ReadIoClientSettings(io); }))
        return ConnectCode::ModbusFailed;
    ioSettings_ = io;
    ApplyIoSettings();
    // Example: the microcontroller answered at code 3 but io[0] is 5, so the result is 5 and no
    // pass-through is asked for; Connect then moves the maintenance port to code 5.
    if (io[0] != b)
        return ConnectCode::BaudDiffers;
    if (!OnPort(clock_, [](MicroCommands& m) { return m.StartPassThrough(); })) {
        // Its acknowledgement may be what was lost: a break ends a pass-through begun all the
        // same, and is nothing to a device that did not begin one.
        SendBreak();
        return ConnectCode::PassThroughFailed;
    }
    return SwitchToModbus();
}

ConnectCode CWioConnection::TryPort() {
    CModbusLink& link = device_.Link();
    SCommSettings s = link.GetSettings();
    // An out-of-range stored code falls back to 3, so a baudIndex of -1 or 8 is tried as 3.
    const int b = s.baudIndex >= 0 && s.baudIndex < 8 ? s.baudIndex : 3;
    Trying(s.portName, b);
    if (!link.OpenForMicro())
        return ConnectCode::CannotOpen;
    // The break before the ping returns the device to micro commands if an earlier session left it
    // in pass-through.
    bool answered = OnPort(clock_, [](MicroCommands& m) {
        m.SendBreak();  // ends a pass-through left from before
        return m.Ping();
    });
    if (answered)
        return AfterPing(b);
    // Without auto-baud, one unanswered ping ends the attempt with 7.
    if (!s.autoBaud)
        return ConnectCode::NoAnswer;

    ConnectCode result = ConnectCode::NoAnswer;
    for (int code : kSearchOrder) {
        // Each code gets a freshly opened port carrying its baud index in the settings.
        link.Close();
        Trying(s.portName, code);
        s.baudIndex = code;
        link.SetSettings(s);
        if (!link.OpenForMicro())
            return ConnectCode::CannotOpen;
        if (!OnPort(clock_, [](MicroCommands& m) { return m.Ping(); })) {
            result = ConnectCode::NoAnswer;
            continue;
        }
        // Only a rate found by the search is saved here; an answer at the stored code needs no
        // save.
        SaveCommSettings(profile_, s);
        return AfterPing(code);
    }
    return result;
}

ConnectCode CWioConnection::ConnectDevice(const SCommSettings& settings) {
    device_.MarkConnecting();
    // The list is fetched before any attempt; with no lister it is empty and no other port is
    // tried.
    const std::vector<std::string> ports = ports_ ? ports_() : std::vector<std::string>{};
    device_.Link().SetSettings(settings);
    ConnectCode code = TryPort();
    // A code of 4, 5 or 6 skips the port search, because the I/O client was already found on this
    // port.
    if (code != ConnectCode::Connected && !FoundIoClient(code) && settings.autoPort) {
        for (const std::string& port : ports) {
            if (WithoutColon(port) == WithoutColon(settings.portName))
                continue;
            SCommSettings s = settings;
            s.portName = port;
            device_.Link().SetSettings(s);
            const ConnectCode tried = TryPort();
            if (tried == ConnectCode::Connected) {
                // AfterPing already saved the found format; loading the profile keeps those fields
                // and replaces only the port.
                SCommSettings stored = LoadCommSettings(profile_);
                stored.portName = port;
                SaveCommSettings(profile_, stored);
                code = ConnectCode::Connected;
                break;
            }
            if (FoundIoClient(tried)) {
                code = tried;
                break;
            }
            // A port that did not answer or could not open counts as no answer, so a CannotOpen on
            // the last port still gives 7.
            code = ConnectCode::NoAnswer;
        }
    }
    // Any result but 0 closes the link, including 4, 5 and 6 where the device answered.
    if (code != ConnectCode::Connected)
        device_.Link().Close();
    return code;
}

ConnectCode CWioConnection::Connect() {
    status_.SetStatus("Connecting...");
    SCommSettings settings = LoadCommSettings(profile_);
    // Kept for the final status text, which adds the hint when no port was stored.
    const bool chosen = HasStoredPort(profile_);
    if (!chosen) {
        // No port chosen yet: search the ports there are instead of guessing one.
        const std::vector<std::string> ports = ports_ ? ports_() : std::vector<std::string>{};
        if (ports.empty()) {
            status_.SetStatus(kNoPortChosenText);
            return ConnectCode::NoAnswer;
        }
        // The first listed port is tried first, and the rest through autoPort.
        settings.portName = ports.front();
        settings.autoPort = 1;
    }
    ConnectCode code = ConnectDevice(settings);
    if (code == ConnectCode::BaudDiffers) {
        // The attempt closed the port; open it again where the microcontroller answered, and
        // move the maintenance port to the I/O client's rate.
        const std::string found = device_.Link().GetSettings().portName;
        // ioSettings_ still holds what the failed attempt read; its baud code becomes the
        // maintenance rate.
        const uint8_t ioBaud = ioSettings_[0];
        bool moved = device_.Link().OpenForMicro() &&
                     OnPort(clock_, [&](MicroCommands& m) { return m.SetMaintBaud(ioBaud); });
        if (moved) {
            SCommSettings stored = LoadCommSettings(profile_);
            stored.baudIndex = ioBaud;
            stored.portName = found;
            SaveCommSettings(profile_, stored);
        }
        device_.Link().Close();
        // The second attempt starts on the port where the microcontroller answered.
        settings.portName = found;
        code = ConnectDevice(settings);
    }
    const std::string port = device_.Link().GetSettings().portName;
    // A connected port is stored only when none was stored before, so a port found by the search
    // becomes the default.
    if (code == ConnectCode::Connected && !HasStoredPort(profile_)) {
        SCommSettings stored = LoadCommSettings(profile_);
        stored.portName = port;
        SaveCommSettings(profile_, stored);
    }
    // Codes 5 and 6 read as connected because ConnectStatusText has no text for them.
    if (ActivatesPage(code))
        status_.SetStatus("Connected on " + port);
    else if (!chosen)
        status_.SetStatus(ConnectStatusText(code, port) + ". " + kNoPortChosenText);
    else
        status_.SetStatus(ConnectStatusText(code, port));
    return code;
}

}  // namespace kestrune
