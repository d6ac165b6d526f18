/*
 * Keeps a console's log view, reader and port in step with two sets of log settings: current_ is
 * what is applied to the port, and saved_ is what is stored in the profile's "Settings" section.
 * The port's traffic notifications go to a Listener, which posts at most one refresh at a time to
 * the window's thread and spaces them by kRefreshSpacingMs. The Listener reaches the model through
 * a shared Gate that can outlive the model. Deactivate and Clear pass through a background mode
 * (Commands mode, view off) and leave saved_ untouched. Opening a port is split in two:
 * OpenPortOnLine sets up and opens the port, and FinishOpenPort reports the result, records the
 * port and reapplies the settings.
 */
#include "console/ConsoleModel.h"

#include "link/PortDiscovery.h"

#include <algorithm>
#include <thread>

#include "device/BaudCodes.h"
#include "device/ConnectionManager.h"

namespace kestrune {

namespace {
constexpr const char* kSection = "Settings";
}  // namespace

// Turns the port's line settings into selection indices, the reverse of OpenPortOnLine. Stop bits
// 0 give index 0 and any other value gives 1. Parity 1 gives index 2, parity 2 gives 1, and
// anything else gives 0. Seven data bits give 0 and anything else gives 1.
PortSelections LoadPortSettings(const MSP_Protocol& port) {
    PortSelections s;
    s.portName = port.GetPortName();
    s.baudIndex = BaudRateToCode(port.GetBaudRate());
    s.stopBitsIndex = port.GetStopBits() != 0 ? 1 : 0;
    s.parityIndex = port.GetParity() == 1 ? 2 : port.GetParity() == 2 ? 1 : 0;
    s.dataBitsIndex = port.GetDataBits() == 7 ? 0 : 1;
    return s;
}

// What the traffic notifications share with the model. The model goes away on the window's
// thread, where the posted refreshes run, so a refresh that comes late sees alive cleared.
struct ConsoleModel::Gate {
    ConsoleModel* model = nullptr;
    WindowThread* window = nullptr;
    // Both read and written only on the window's thread, so it needs no atomic.
    bool alive = true;                      // window's thread only
    std::atomic<bool> pending{false};       // a refresh is posted and has not started
    // Time of the last RefreshLogView call. Every call sets it, including calls that draw nothing.
    std::atomic<int64_t> lastRefreshMs{0};  // steady clock
};

class ConsoleModel::Listener final : public LogListener {
public:
    explicit Listener(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void OnTraffic(TrafficDirection direction, uint8_t) override {
        // exchange returns the old flag, so only the first notification since the last posted
        // refresh started gets to post one. Its direction decides w for that refresh.
        if (gate_->pending.exchange(true))
            return;  // the refresh already posted will show this too
        // Any nonzero w is skipped by RefreshLogView in Commands mode, so traffic alone never
        // redraws in that mode.
        const int w = direction == TrafficDirection::Receive ? 1 : 2;
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        const int64_t due = gate_->lastRefreshMs.load() + kRefreshSpacingMs;
        // Waits until a full spacing has passed since the last refresh. A refresh 30 ms ago with
        // spacing S waits S−30 ms, and one older than S runs at once.
        const int delay = static_cast<int>(std::clamp<int64_t>(due - now, 0, kRefreshSpacingMs));
        // The lambda holds its own reference to the Gate, so the Gate survives the model if the
        // refresh runs late.
        auto gate = gate_;
        gate->window->Post(delay, [gate, w] {
            // Cleared before refreshing, so traffic that arrives during this refresh posts another
            // one.
            gate->pending.store(false);
            if (gate->alive)
                gate->model->RefreshLogView(w);
        });
    }

private:
    std::shared_ptr<Gate> gate_;
};

// When no reader is passed in, the model makes and owns its own ReaderThread. reader_ points at
// whichever one is used.
ConsoleModel::ConsoleModel(MSP_Protocol& port, Profile& profile, WindowThread& window,
                           ReaderHost* reader)
    : port_(port),
      profile_(profile),
      window_(window),
      ownReader_(reader ? nullptr : std::make_unique<ReaderThread>()),
      reader_(reader ? reader : ownReader_.get()),
      gate_(std::make_shared<Gate>()) {
    gate_->model = this;
    gate_->window = &window_;
    // Stays a copy of current_ only until Initialise loads the stored value.
    saved_ = current_;
}

ConsoleModel::~ConsoleModel() {
    // Cleared first, so a refresh already posted does nothing. Then the model detaches from the
    // port and stops the reader.
    gate_->alive = false;
    SetListening(false);
    StopReader();
}

void ConsoleModel::NotifyState() {
    if (stateChanged_)
        stateChanged_();
}

void ConsoleModel::SetListening(bool on) {
    // Each time listening is turned on, a fresh Listener is attached. Turning it off detaches it
    // by passing null.
    port_.SetLogListener(on ? std::make_shared<Listener>(gate_) : nullptr);
}

void ConsoleModel::Initialise() {
    const CommLogValue stored =
        ParseCommLog(profile_.GetProfileString(kSection, kCommLogKey, kCommLogDefault));
    saved_ = stored.settings;
    // Kept only so that SavePageSettings writes this flag back unchanged.
    reservedLogFlag_ = stored.reserved;
    if (!saved_.logEnabled)
        port_.ClearLog();
    SetListening(true);
    statusLabel_ = " ";
    // The view is forced on in both sets, whatever the stored value says.
    current_.viewOn = true;
    saved_.viewOn = true;
    NotifyState();
}

void ConsoleModel::Deactivate() {
    SaveLogSettings();
    EnterBackgroundLogMode();
}

void ConsoleModel::SavePageSettings() {
    StopReader();
    // Stores saved_, not current_, so background-mode changes never reach the profile.
    profile_.WriteProfileString(kSection, kCommLogKey, FormatCommLog(saved_, reservedLogFlag_));
}

void ConsoleModel::EnterBackgroundLogMode() {
    inBackground_ = true;
    // Only current_ changes here, so RestoreLogSettings can return to saved_.
    current_.logModeIndex = LogSettings::kCommands;
    current_.localEcho = true;
    current_.newLineMode = false;
    current_.viewOn = false;
    ApplyLogSettings();
}

void ConsoleModel::RestoreLogSettings() {
    inBackground_ = false;
    current_ = saved_;
    ApplyLogSettings();
}

void ConsoleModel::ApplyLogSettings() {
    switch (current_.logModeIndex) {
        case LogSettings::kCommands:
            // The console window gets no port, is read-only, and the reader is stopped.
            windowHasPort_ = false;
            windowReadOnly_ = true;
            StopReader();
            port_.SetLogCommandMode();
            break;
        case LogSettings::kMonitor:
            // Coming from Commands, what waits in the port is old: the device's own traffic
            // starts from here.
            windowHasPort_ = true;
            windowReadOnly_ = true;
            port_.SetLogCommandMode();
            StartReader(saved_.logModeIndex == LogSettings::kCommands);
            break;
        default:
            // Terminal mode: the window can type to the port, and the reader starts before the
            // port switches to terminal logging.
            windowHasPort_ = true;
            windowReadOnly_ = false;
            StartReader(saved_.logModeIndex == LogSettings::kCommands);
            port_.SetLogTerminalMode();
            break;
    }
    port_.SetLogShowChars(current_.asciiMode);
    port_.SetLogBreakOnEol(current_.newLineMode);
    port_.SetLogTx(current_.localEcho);
    if (current_.logEnabled)
        RefreshLogView(0);
    else
        port_.SuspendLog();
    NotifyState();
}

void ConsoleModel::ChangeLogSettings(const LogSettings& controls) {
    inBackground_ = false;
    // The controls carry no view state, so the current one is kept.
    const bool viewOn = current_.viewOn;
    current_ = controls;
    current_.viewOn = viewOn;
    ApplyLogSettings();
    SaveLogSettings();
}

void ConsoleModel::ViewOn() {
    if (current_.viewOn)
        return;
    current_.viewOn = true;
    windowEnabled_ = true;
    RefreshLogView(0);
    statusLabel_ = " ";
    SetListening(true);
    SaveLogSettings();
    NotifyState();
}

void ConsoleModel::ViewOff() {
    if (!current_.viewOn)
        return;
    current_.viewOn = false;
    windowEnabled_ = false;
    SetListening(false);
    SaveLogSettings();
    NotifyState();
}

void ConsoleModel::Clear() {
    SaveLogSettings();
    EnterBackgroundLogMode();
    // The background mode applied just before has stopped the reader, so the purge and the log
    // clear happen with nothing reading.
    reader_->Purge(port_);
    port_.ClearLog();
    RestoreLogSettings();
    if (!current_.viewOn) {
        // Draw the emptied log once.
        ViewOn();
        ViewOff();
    }
}

void ConsoleModel::RefreshLogView(int w) {
    gate_->lastRefreshMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
    if (!port_.IsLogChanged() || !current_.viewOn)
        return;
    // In Commands mode, refreshes set off by traffic are skipped. Only direct calls with w 0
    // redraw.
    if (current_.logModeIndex == LogSettings::kCommands && w != 0)
        return;
    text_.Update(port_.Log());
}

bool ConsoleModel::TypeCharacter(char32_t c) {
    if (!windowHasPort_)
        return false;
    // Only the low byte is sent: U+00E9 goes out as 0xE9, and U+20AC goes out as 0xAC.
    reader_->Type(port_, static_cast<uint8_t>(c & 0xFF));
    return true;
}

void ConsoleModel::StartReader(bool purgeFirst) {
    // Stopping first means a second start never leaves two readers running.
    StopReader();
    reader_->Start(port_, purgeFirst);
}

bool ConsoleModel::OpenPort(const PortSelections& s, MessageBoxes& messages) {
    StopReader();
    return FinishOpenPort(s, OpenPortOnLine(s), messages);
}

std::string PortOpenText(const std::string& portName, int baudRate) {
    return "Port " + portName + " open at " + std::to_string(baudRate) + " baud";
}

std::string PassThroughText(const std::string& portName, int baudRate) {
    return "Pass-through open on " + portName + " at " + std::to_string(baudRate) + " baud";
}

bool ConsoleModel::OpenPortOnLine(const PortSelections& s) {
    // Kept so that FinishOpenPort can also remember the port being left.
    portBefore_ = port_.GetPortName();
    port_.SetPortName(s.portName);
    port_.SetBaudRate(BaudCodeToRate(s.baudIndex));
    port_.SetDataBits(s.dataBitsIndex == 1 ? 8 : 7);
    port_.SetParity(s.parityIndex == 1 ? 2 : s.parityIndex == 2 ? 1 : 0);
    port_.SetStopBits(s.stopBitsIndex == 1 ? 2 : 0);
    // The port is closed even when it is the same one, so the new line settings take effect on the
    // reopen.
    port_.Close();
    std::this_thread::yield();
    return port_.Open(false) == 0;
}

bool ConsoleModel::FinishOpenPort(const PortSelections& s, bool opened, MessageBoxes& messages) {
    const int baud = BaudCodeToRate(s.baudIndex);
    const int stopBits = s.stopBitsIndex == 1 ? 2 : 0;
    const int parity = s.parityIndex == 1 ? 2 : s.parityIndex == 2 ? 1 : 0;
    const int dataBits = s.dataBitsIndex == 1 ? 8 : 7;
    // On failure the profile is left untouched; the settings are only reapplied.
    if (!opened) {
        messages.Tell(port_.CannotOpenText());
        ApplyLogSettings();
        return false;
    }
    // A network port, this one or the one left, stays in the port lists.
    RememberNetworkPort(profile_, portBefore_);
    RememberNetworkPort(profile_, s.portName);
    int portNumber = 1;
    const size_t colon = s.portName.find(':');
    if (colon != std::string::npos && colon >= 4) {
        profile_.WriteProfileString(kSection, "Port", s.portName);
        portNumber = PortNumberOf(s.portName);
    }
    profile_.WriteProfileString(kSection, "CommSettings",
                                std::to_string(portNumber) + " " + std::to_string(baud) + " " +
                                    std::to_string(dataBits) + " " + std::to_string(parity) + " " +
                                    std::to_string(stopBits));
    ApplyLogSettings();
    return true;
}

void ConsoleModel::ClosePort() {
    StopReader();
    port_.Close();
}

PortSelections ConsoleModel::CancelPortSettings() {
    // Drops the edited selections and returns what the port actually has.
    PortSelections s = LoadPortSettings(port_);
    ApplyLogSettings();
    SaveLogSettings();
    return s;
}

}  // namespace kestrune
