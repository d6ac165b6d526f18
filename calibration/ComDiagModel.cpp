/*
 * Holds the state of the communication-settings dialog apart from its window: the port list, the
 * selected port, the two search flags and the stored Modbus record. The constructor loads the
 * record from the profile and merges the stored port into the list. The text methods format that
 * record for display, and Ok writes it back with the dialog's choices.
 */
#include "calibration/ComDiagModel.h"

#include <algorithm>
#include <cstdio>

#include "calibration/CommProfile.h"
#include "link/transport/LineCodes.h"

namespace kestrune {

namespace {

// Port names are compared with one trailing colon ignored, so a stored "COM1:" matches a listed
// "COM1".
std::string WithoutColon(const std::string& name) {
    return !name.empty() && name.back() == ':' ? name.substr(0, name.size() - 1) : name;
}

}  // namespace

CComDiagModel::CComDiagModel(Profile& profile, const CWioDevice& device,
                             std::vector<std::string> ports)
    : profile_(profile),
      device_(device),
      settings_(LoadCommSettings(profile)),
      entries_(std::move(ports)) {
    // Without a stored port, the selection stays at index 0.
    if (HasStoredPort(profile)) {
        const auto stored =
            std::find_if(entries_.begin(), entries_.end(), [this](const std::string& e) {
                return WithoutColon(e) == WithoutColon(settings_.portName);
            });
        // The index is taken before any push_back. When the port is not found it equals the old
        // size, which is exactly where the stored name is appended next.
        selected_ = static_cast<int>(stored - entries_.begin());
        if (stored == entries_.end())
            entries_.push_back(settings_.portName);
    }
    // The placeholder is added only after the stored-port merge, so it appears alone only when
    // there is neither a listed nor a stored port.
    if (entries_.empty()) {
        openingMessage_ = kNoPortsText;
        entries_.push_back(kNoPortEntry);
    }
}

std::string CComDiagModel::AddressText() const {
    char text[16];
    // "%3d" right-aligns the address in three characters: 7 becomes "  7".
    std::snprintf(text, sizeof text, "%3d", settings_.slaveAddress);
    return text;
}

std::string CComDiagModel::ModeText() const {
    return settings_.mode == 0 ? "ASCII" : (settings_.mode == 1 ? "RTU" : "???");
}

std::string CComDiagModel::DataBitsText() const {
    return settings_.dataBits == 0 ? "7" : (settings_.dataBits == 1 ? "8" : "???");
}

std::string CComDiagModel::BaudText() const {
    if (settings_.baudIndex < 0 || settings_.baudIndex > 7)
        return "???";
    return std::to_string(BaudCodeToRate(settings_.baudIndex));
}

std::string CComDiagModel::StopBitsText() const {
    return settings_.stopBits == 0 ? "1" : (settings_.stopBits == 1 ? "2" : "???");
}

std::string CComDiagModel::ParityText() const {
    switch (settings_.parity) {
        case 0:
            return "NONE";
        case 1:
            return "EVEN";
        case 2:
            return "ODD";
        default:
            return "???";
    }
}

std::string CComDiagModel::UnitsText() const {
    switch (device_.Units()) {
        case CWioDevice::kMetric:
            return "Metric";
        case CWioDevice::kEnglish:
            return "English";
        default:
            return "???";
    }
}

bool CComDiagModel::Ok() {
    SCommSettings s = settings_;
    const std::string& selected = entries_[static_cast<size_t>(selected_)];
    // The placeholder is never written. With a port stored, settings_ keeps that name; with none
    // stored, the name is cleared, so the default filled in at load is not saved as a choice.
    if (selected != kNoPortEntry)
        s.portName = selected;
    else if (!HasStoredPort(profile_))
        s.portName.clear();  // no port chosen: none is stored
    return SaveCommSettings(profile_, s);
}

}  // namespace kestrune
