#pragma once

#include <QString>
#include <string>

namespace kestrune {

// What the main sheet and the connection search ask of particular pages. A page implements
// the interfaces that concern it; the sheet finds them among its pages by dynamic_cast, so a
// tab whose page is not there yet simply offers none.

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
    virtual void SetStatusText(const QString& text) = 0;
};

// The Radio Config tab.
class RadioConfigHooks {
public:
    virtual ~RadioConfigHooks() = default;
    // Writes the page's edits to the radio (Copy Config); true on success.
    virtual bool WriteEditsToRadio() = 0;
    virtual void SetStatusText(const QString& text) = 0;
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

}  // namespace kestrune
