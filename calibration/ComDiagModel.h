#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calibration/WioDevice.h"
#include "link/Profile.h"
#include "modbus/CommSettings.h"

namespace kestrune {

// The "Com Parameters" dialog without its window: the PC port box, the two search check boxes
// and the read-only texts of the I/O client's Modbus interface, and what OK saves.
class CComDiagModel {
public:
    static constexpr const char* kNoPortsText = "There are no available COM ports";
    static constexpr const char* kNoPortEntry = "COM ???";

    // ports: the available PC ports (the port discovery's ListPortNames, network ports of the
    // profile included). The stored port joins them when it is not among them (the port in use
    // is held open and so is not listed); the placeholder "COM ???" stands alone when there is
    // no port at all, and is never stored.
    CComDiagModel(Profile& profile, const CWioDevice& device, std::vector<std::string> ports);

    // The message to show when the dialog opens (no ports), else nothing.
    const std::optional<std::string>& OpeningMessage() const { return openingMessage_; }
    const std::vector<std::string>& PortEntries() const { return entries_; }
    int SelectedPort() const { return selected_; }
    bool AutoPort() const { return settings_.autoPort != 0; }
    bool AutoBaud() const { return settings_.autoBaud != 0; }

    void SelectPort(int index) {
        if (index >= 0 && index < static_cast<int>(entries_.size()))
            selected_ = index;
    }
    void SetAutoPort(bool on) { settings_.autoPort = on ? 1 : 0; }
    void SetAutoBaud(bool on) { settings_.autoBaud = on ? 1 : 0; }

    // The read-only texts of the group "Modbus Interface" (controls 1061 to 1068).
    std::string AddressText() const;
    std::string ModeText() const;
    std::string DataBitsText() const;
    std::string BaudText() const;
    std::string StopBitsText() const;
    std::string ParityText() const;
    std::string RevisionText() const { return device_.RevisionText(); }
    std::string UnitsText() const;

    // OK: saves the settings with the selected port and the two check boxes (with the
    // placeholder selected, the stored port stays as it is). The caller then posts the Connect
    // command. Cancel saves nothing.
    bool Ok();

private:
    Profile& profile_;
    const CWioDevice& device_;
    SCommSettings settings_;
    std::vector<std::string> entries_;
    int selected_ = 0;
    std::optional<std::string> openingMessage_;
};

}  // namespace kestrune
