#pragma once

#include <string>

namespace kestrune {

// What the main sheet's sequences (the connection search, Copy Config, the user level) ask of
// particular pages. A page implements the interfaces that concern it; a tab whose page is not
// there offers none. Free of any window toolkit, so the sequences are tested without a display.
//
// Threads: the sequences run as jobs on the program's worker thread (the job runner).
// ReadDevice, WriteDevice and WriteEditsToRadio are device work and are called on that worker,
// inside the running job: they run the page's core job directly (the port is theirs for the
// call; the runner is busy, so not through it) and hand what the page's widgets must show to
// the window's thread. Every other call arrives on the window's thread.

// Pages that hide or disable their riskier controls at the "Restricted Use" level: System
// Config, Radio Config, PC Port and PIC Loader.
class RestrictedLevelPage {
public:
    virtual ~RestrictedLevelPage() = default;
    virtual void SetRestricted(bool restricted) = 0;
};

// The System Config tab.
class SystemConfigHooks {
public:
    virtual ~SystemConfigHooks() = default;
    // Reads the whole device and fills the page; the device result code.
    virtual int ReadDevice() = 0;
    // Writes the shown family page's settings to the device (Copy Config); the result code.
    virtual int WriteDevice() = 0;
    // The family index (0 to 3) of the family page shown.
    virtual int ShownFamilyIndex() const = 0;
    // The blue status text at the bottom of the tab.
    virtual void SetStatusText(const std::string& text) = 0;
};

// The Radio Config tab.
class RadioConfigHooks {
public:
    virtual ~RadioConfigHooks() = default;
    // Writes the page's edits to the radio (Copy Config); true on success.
    virtual bool WriteEditsToRadio() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

// The PC Port tab, whose reader must step aside while the program searches for the device.
class ConsoleHooks {
public:
    virtual ~ConsoleHooks() = default;
    virtual void EnterBackgroundLogMode() = 0;
    virtual void RestoreLogSettings() = 0;
    // Rebuilds the port list with current selected.
    virtual void FillPortCombo(const std::string& current) = 0;
};

// The pages of the main sheet as the sequences reach them: each is null when the program has
// no such page (the command-line tool has none).
class SheetHooks {
public:
    virtual ~SheetHooks() = default;
    virtual SystemConfigHooks* SystemConfig() { return nullptr; }
    virtual RadioConfigHooks* RadioConfig() { return nullptr; }
    virtual ConsoleHooks* Console() { return nullptr; }
    // True when the PC Port tab is the sheet's active page.
    virtual bool IsConsoleActive() { return false; }
};

}  // namespace kestrune
