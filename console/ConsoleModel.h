#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/LogSettings.h"
#include "console/LogTextModel.h"
#include "console/ReaderThread.h"
#include "device/UserInterface.h"
#include "link/Profile.h"
#include "link/maintport/MSP_Protocol.h"

namespace kestrune {

// Runs tasks on the log window's thread: the Qt view queues them to its window (after the
// delay, with a timer); tests and benchmarks use a thread of their own (TaskThread.h).
class WindowThread {
public:
    virtual ~WindowThread() = default;
    virtual void Post(int delayMs, std::function<void()> task) = 0;
};

// The port and line settings chosen on the PC Port tab, as list indexes: baud 0..7 (1200 ...
// 115200), data bits 0 "7" / 1 "8", parity 0 "None" / 1 "Even" / 2 "Odd", stop bits 0 "1" /
// 1 "2".
struct PortSelections {
    std::string portName;
    int baudIndex = 1;
    int dataBitsIndex = 1;
    int parityIndex = 0;
    int stopBitsIndex = 1;

    bool operator==(const PortSelections&) const = default;
};

// The selections that show what the port object holds.
PortSelections LoadPortSettings(const MSP_Protocol& port);
// "Port <name> open at <rate> baud": the status line after the tab opened a port.
std::string PortOpenText(const std::string& portName, int baudRate);
// "Pass-through open on <name> at <rate> baud": an override without program handed the line on.
std::string PassThroughText(const std::string& portName, int baudRate);

// The PC Port tab without its widgets: which log mode and options are in force (the user's own
// choice, kept in "CommLog", and the background values forced while the tab is hidden), when
// the log window's text is refreshed, the reader thread, typing into the port, and opening the
// port with the tab's settings.
//
// Log modes: Commands shows this program's own command exchanges in hex, redrawn only on a
// direct refresh; Monitor Mode shows them live with everything the device sends by itself (the
// reader runs) and sends typed characters; Terminal Mode shows received text live and sends
// typed characters. Switching from Commands to Monitor or Terminal purges the port first.
//
// Called on the window's thread. Traffic notifications arrive from the reader and the writers
// and are handed to the window's thread, at most one refresh every kRefreshSpacingMs.
//
// The model uses the port itself only through its reader's host (reading, typed bytes, purge)
// and in OpenPort, ClosePort and OpenPortOnLine, which a program with a line owner runs as its
// jobs.
class ConsoleModel {
public:
    static constexpr int kRefreshSpacingMs = 20;

    // reader: where the reader runs (null: a thread of its own, owned by the model).
    ConsoleModel(MSP_Protocol& port, Profile& profile, WindowThread& window,
                 ReaderHost* reader = nullptr);
    ~ConsoleModel();
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

    // --- life of the tab ---
    // The tab's window is made: reads "CommLog" into the saved copy (clearing the log when
    // the saved choice has the log disabled), View on, registers for traffic notifications.
    void Initialise();
    // The tab is shown: the user's choice comes back.
    void Activate() { RestoreLogSettings(); }
    // Another tab is chosen: keep the user's choice, force the background mode.
    void Deactivate();
    // Page destruction or the sheet's cancel: stops the reader and stores "CommLog" from the
    // saved copy. The caller then stores the override list and reopens the port.
    void SavePageSettings();

    // --- log modes ---
    // Keeps the current settings as the user's own, unless they are the forced background mode
    // (the tab hidden, a connection or an override running), which must never replace them.
    void SaveLogSettings() {
        if (!inBackground_)
            saved_ = current_;
    }
    // Commands mode, Local Echo on, New Line Mode off, View off, applied.
    void EnterBackgroundLogMode();
    void RestoreLogSettings();
    void ApplyLogSettings();
    // The controls changed ("Enabled", the mode list, "Ascii Mode", "New Line Mode",
    // "Local Echo"); viewOn of the argument is not used.
    void ChangeLogSettings(const LogSettings& fromControls);
    void ViewOn();
    void ViewOff();
    void Clear();
    // w: 0 a direct refresh, 1 after received bytes, 2 after a sent byte.
    void RefreshLogView(int w);

    // --- typing into the log window ---
    // Writes the character's low byte to the port when the window has the port (Monitor and
    // Terminal); false when the window has no port and the character is not sent.
    bool TypeCharacter(char32_t c);

    // --- the port ---
    // "Apply" / "Open port": stops the reader, sets the port's settings and reopens it. On
    // success stores "Port" (when the name has a colon at position 4 or later) and
    // "CommSettings"; then applies the log settings. Failure: "Cannot open port = " + name, the
    // profile unchanged. The same in two halves: OpenPortOnLine uses the line (a job), then
    // FinishOpenPort, with its result, the rest (the window's thread).
    bool OpenPort(const PortSelections& selections, MessageBoxes& messages);
    bool OpenPortOnLine(const PortSelections& selections);
    bool FinishOpenPort(const PortSelections& selections, bool opened, MessageBoxes& messages);
    // "Close port"; in two halves as well: StopReading, then the job closes the port.
    void ClosePort();
    void StopReading() { StopReader(); }
    // "Cancel": the controls go back to the port's settings; the log settings are applied.
    PortSelections CancelPortSettings();

    const LogSettings& Current() const { return current_; }
    const LogSettings& Saved() const { return saved_; }
    int ReservedLogFlag() const { return reservedLogFlag_; }
    // The log window's state: whether typed characters go to the port, whether it is
    // read-only, enabled, and the text of the status label.
    bool WindowHasPort() const { return windowHasPort_; }
    bool WindowReadOnly() const { return windowReadOnly_; }
    bool WindowEnabled() const { return windowEnabled_; }
    const std::string& StatusLabel() const { return statusLabel_; }
    bool ReaderRunning() const { return reader_->IsRunning(); }

    LogTextModel& Text() { return text_; }
    ReaderHost& Reader() { return *reader_; }
    MSP_Protocol& Port() { return port_; }

    // Called after the model changed settings or window state, for the view to follow.
    void SetStateCallback(std::function<void()> callback) { stateChanged_ = std::move(callback); }

private:
    class Listener;
    struct Gate;

    void StartReader(bool purgeFirst);
    void StopReader() { reader_->Stop(); }
    void SetListening(bool on);
    void ScheduleRefresh(int w);
    void NotifyState();

    MSP_Protocol& port_;
    Profile& profile_;
    WindowThread& window_;
    LogSettings current_;
    LogSettings saved_;
    bool inBackground_ = false;  // current_ is the forced background mode
    std::string portBefore_;     // the port an Apply moved away from
    int reservedLogFlag_ = 0;
    bool windowHasPort_ = false;
    bool windowReadOnly_ = true;
    bool windowEnabled_ = true;
    std::string statusLabel_ = " ";

    std::unique_ptr<ReaderThread> ownReader_;
    ReaderHost* reader_;
    LogTextModel text_;
    std::shared_ptr<Gate> gate_;
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::function<void()> stateChanged_;
};

}  // namespace kestrune
