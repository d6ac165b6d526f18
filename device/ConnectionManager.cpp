#include "device/ConnectionManager.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "device/BaudCodes.h"
#include "link/PortDiscovery.h"

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";

std::string WithoutColon(const std::string& name) {
    if (!name.empty() && name.back() == ':')
        return name.substr(0, name.size() - 1);
    return name;
}

std::vector<std::string> SystemPortNames(const Profile& profile) {
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory);
    std::vector<std::string> names;
    discovery.ListPortNames(names);
    return names;
}

}  // namespace

int PortNumberOf(const std::string& portName) {
    const std::string name = WithoutColon(portName);
    size_t start = name.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])))
        --start;
    // More digits than an int holds cannot be a port number.
    if (start == name.size() || name.size() - start > 9)
        return 1;
    return std::stoi(name.substr(start));
}

std::string ReadingText(const std::string& portName, int baudRate) {
    return "Reading the device on " + portName + " at " + std::to_string(baudRate) + " baud...";
}

std::string TryingText(const std::string& portName, int baudRate) {
    return "Connecting - Trying " + portName + " at " + std::to_string(baudRate) + " baud";
}

ConnectionManager::ConnectionManager(CISMDevice& device, SheetHooks* pages, PortNameLister lister)
    : device_(device), pages_(pages), lister_(std::move(lister)) {
    if (!lister_)
        lister_ = [&device] { return SystemPortNames(device.GetProfile()); };
}

void ConnectionManager::ShowConnected() {
    MSP_Comm& port = device_.GetPort();
    device_.Status().ShowConnected(port.GetPortName(), port.GetBaudRate());
}

void ConnectionManager::ShowNotDetected() {
    device_.Status().ShowNotDetected();
}

void ConnectionManager::ShowTrying(const std::string& name, int rate) {
    device_.Status().SetStatus(TryingText(name, rate));
}

bool ConnectionManager::Answers(int pingResult) {
    if (pingResult != kResultOk)
        return false;
    if (!confirm_)
        return true;
    // One status request (0x0B) at this rate, without a search: noise does not frame its
    // reply, three bytes of status (a bare acknowledgement is no answer to it).
    constexpr size_t kStatusBytes = 3;
    uint8_t reply[MSP_Protocol::kMaxPayload];
    MSP_Comm& port = device_.GetPort();
    return port.SendCommand(0x0B, 0, nullptr, reply, true) == kResultOk &&
           port.GetReceivedLength() >= kStatusBytes;
}

bool ConnectionManager::TryPort(const std::string& name) {
    MSP_Comm& port = device_.GetPort();
    port.Close();
    port.SetPortName(name);
    if (port.Open(false) != 0)
        return false;
    const int entryRate = port.GetBaudRate();
    const int start = BaudRateToCode(entryRate);
    for (int k = 0; k < kBaudCodeCount && !port.IsCancelled(); ++k) {
        const int rate = BaudCodeToRate((start + k) % kBaudCodeCount);
        ShowTrying(name, rate);
        if (!Answers(device_.TryBaudRate(rate)))
            continue;
        StoreWorkingSettings();
        return true;
    }
    // The port stays open at the last rate tried; its settings point at the rate it came with.
    port.SetBaudRate(entryRate);
    return false;
}

void ConnectionManager::StoreWorkingSettings() {
    MSP_Comm& port = device_.GetPort();
    const std::string name = port.GetPortName();
    Profile& profile = device_.GetProfile();
    profile.WriteProfileString(kSection, "Port", name);
    char settings[80];
    std::snprintf(settings, sizeof settings, "%d %d %d %d %d", PortNumberOf(name),
                  port.GetBaudRate(), port.GetDataBits(), port.GetParity(), port.GetStopBits());
    profile.WriteProfileString(kSection, "CommSettings", settings);
    device_.StoredSettingsRepaired();
}

namespace {

// The line to the boot loader's pins and UART: 9600 baud, even parity, one stop bit, with DTR
// and RTS low (the port object keeps them low too). Null when it does not open.
std::unique_ptr<SerialTransport> OpenBootLine(CISMDevice& device) {
    MSP_Comm& port = device.GetPort();
    const TransportOpener& opener = device.Opener();
    OpenOutcome opened =
        opener ? opener(port.GetPortName()) : OpenSerialTransport(port.GetPortName());
    if (!opened.transport)
        return nullptr;
    LineSettings settings;
    settings.baudRate = 9600;
    settings.dataBits = static_cast<uint8_t>(port.GetDataBits());
    settings.parity = Parity::Even;
    settings.stopBits = StopBits::One;
    if (!opened.transport->Configure(settings)) {
        opened.transport->Close();
        return nullptr;
    }
    opened.transport->SetDtr(false);
    opened.transport->SetRts(false);
    opened.transport->Purge(true, true);
    return std::move(opened.transport);
}

}  // namespace

bool ConnectionManager::RestartAndClose(MSP_BootLoader& loader, SerialTransport& line) {
    loader.ResetDevice(false);
    // Line control fails once the line has gone.
    const bool reached = line.SetDtr(false) && line.SetRts(false);
    line.Purge(true, true);
    device_.GetClock().SleepMs(kCloseSettleMs);
    line.Close();
    return reached;
}

void ConnectionManager::CheckBootLoader() {
    MSP_Comm& port = device_.GetPort();
    const int baud = port.GetBaudRate();
    const int parity = port.GetParity();
    const int stopBits = port.GetStopBits();
    port.SetBaudRate(9600);
    port.SetParity(2);
    port.SetStopBits(0);

    // The boot loader is reached through DTR and RTS, which the port object keeps low: the
    // check drives the line itself.
    bool inBootLoader = false;
    bool restarted = false;  // after a lost line: the firmware gets its time to start
    if (std::unique_ptr<SerialTransport> line = OpenBootLine(device_)) {
        MSP_BootLoader loader(device_.GetClock());
        loader.SetPortHandle(line.get());
        inBootLoader = loader.EnterBootLoader() == MSP_BootLoader::kOk;
        // Restart the device's own firmware, whatever the check found. When the line has gone,
        // the check may have left the device halted in its boot loader and the restart not
        // reached it: once more on the line opened again, so it is left running as found.
        if (!RestartAndClose(loader, *line)) {
            if (std::unique_ptr<SerialTransport> again = OpenBootLine(device_)) {
                MSP_BootLoader second(device_.GetClock());
                second.SetPortHandle(again.get());
                restarted = RestartAndClose(second, *again);
            }
        }
    }
    port.SetBaudRate(baud);
    port.SetParity(parity);
    port.SetStopBits(stopBits);
    port.Open(false);
    foundInBootLoader_ = inBootLoader;
    if (inBootLoader || restarted)
        device_.GetClock().SleepMs(kBootLoaderRestartMs);
}

bool ConnectionManager::Connect() {
    MSP_Comm& port = device_.GetPort();
    // The console's reader steps aside while its page is the one shown.
    ConsoleHooks* activeConsole = pages_ && pages_->IsConsoleActive() ? pages_->Console() : nullptr;
    if (activeConsole)
        activeConsole->EnterBackgroundLogMode();

    const std::string startName = port.GetPortName();
    ShowTrying(startName, port.GetBaudRate());
    foundInBootLoader_ = false;
    if (!port.GetHandle().IsValid() && !port.IsCancelled())
        CheckBootLoader();

    bool connected = Answers(device_.Ping(3));
    if (!connected && port.GetHandle().IsValid()) {
        // A device left in pass-through (an override program that crashed) hears nothing but
        // the break, and the pings below would keep its silence time-out from running out.
        port.SendBreak(kPassThroughBreakMs);
        device_.GetClock().SleepMs(kAfterBreakMs);
        connected = Answers(device_.Ping(3));
    }
    if (!connected)
        connected = TryPort(port.GetPortName());
    if (!connected) {
        Profile& profile = device_.GetProfile();
        int autoPort = profile.GetProfileInt(kSection, "AutoPort", kAutoPortUnset);
        if (autoPort == kAutoPortUnset) {
            profile.WriteProfileInt(kSection, "AutoPort", 1);
            autoPort = 1;
        }
        if (autoPort != 0) {
            const std::string current = WithoutColon(port.GetPortName());
            for (const std::string& name : lister_()) {
                if (port.IsCancelled())
                    break;
                if (WithoutColon(name) == current)
                    continue;
                if (TryPort(name)) {
                    connected = true;
                    break;
                }
            }
        }
    }
    if (!connected && !port.IsCancelled()) {
        // Point the port at the one it started with again.
        connected = TryPort(startName);
        if (!connected) {
            if (!port.GetHandle().IsValid())
                device_.Messages().Tell(port.CannotOpenText());
            ShowNotDetected();
        }
    }
    if (connected && device_.StoredSettingsUnusable())
        StoreWorkingSettings();
    if (connected) {
        if (SystemConfigHooks* system = pages_ ? pages_->SystemConfig() : nullptr) {
            // "Connected" only once the device has been read: until then the line says so.
            device_.Status().SetStatus(ReadingText(port.GetPortName(), port.GetBaudRate()));
            device_.HoldConnectedLine(true);
            system->ReadDevice();
            device_.HoldConnectedLine(false);
        }
        ShowConnected();
        if (ConsoleHooks* console = pages_ ? pages_->Console() : nullptr)
            console->FillPortCombo(port.GetPortName());
        device_.GetClock().SleepMs(kAfterConnectMs);
    }
    if (activeConsole)
        activeConsole->RestoreLogSettings();
    return connected;
}

}  // namespace kestrune
