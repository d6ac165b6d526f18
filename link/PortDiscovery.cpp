/*
 * Turns the machine's serial ports and the profile's network ports into lists for the port search
 * and the port boxes. SystemPortInventory gathers raw records, from the Windows port list or
 * libserialport, then adds the network ports from the profile. EnumerateSerialPorts filters names,
 * drops repeats, probes each port and fills in missing names. ListPortNames keeps only the
 * available ports, and FillPortCombo adds the current port and picks the selection. Helper
 * functions read and extend the "NetworkPorts" text.
 */
#include "link/PortDiscovery.h"

#ifdef _WIN32
#include "link/transport/WinPortList.h"
#else
#include <libserialport.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>

#include "link/transport/TransportFactory.h"

namespace kestrune {

namespace {

// Compares byte by byte, ignoring case. The casts to unsigned char keep tolower defined for bytes
// above 127.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A name in the COM family must be COM1 to COM256; any other kind of name is accepted.
bool IsAcceptablePortName(const std::string& name) {
    if (name.empty())
        return false;
    if (!StartsWithNoCase(name, "COM"))
        return true;
    // "COM12" gives 12 and passes, while "COM0", "COMx" and "COM" fail. "COM1000" fails on length
    // before stoi, so stoi only sees up to three digits.
    const std::string digits = name.substr(3);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    const int number = std::stoi(digits);
    return number >= 1 && number <= 256;
}

// "Communications Port (COM1)" → "Communications Port".
std::string WithoutPortSuffix(const std::string& friendly) {
    // The first ')' must be the last character and " (" must not start the text. So "(COM1)" and
    // "A (b) (c)" come back unchanged.
    const size_t open = friendly.find(" (");
    const size_t close = friendly.find(')');
    if (open != std::string::npos && open > 0 && close == friendly.size() - 1)
        return friendly.substr(0, open);
    return friendly;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // A text of blanks alone becomes empty.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

#ifndef _WIN32
// The library message is copied into the text before it is freed. snprintf cuts the text at 511
// characters, and Trim drops the blank left when the message is empty or ends in a newline.
std::string LibraryErrorText(const char* what) {
    char* message = sp_last_error_message();
    char text[512];
    std::snprintf(text, sizeof text, "%s failed. (err=%lx) %s", what,
                  static_cast<unsigned long>(sp_last_error_code()), message ? message : "");
    if (message)
        sp_free_error_message(message);
    return Trim(text);
}
#endif

}  // namespace

std::vector<std::string> ParseNetworkPorts(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        if (StartsWithNoCase(line, "rfc2217://") && line.size() > 10)
            names.push_back(line);
        start = end + 1;
    }
    return names;
}

bool IsNetworkPortName(const std::string& name) {
    return StartsWithNoCase(name, "rfc2217://") && name.size() > 10;
}

bool RememberNetworkPort(Profile& profile, const std::string& name) {
    std::string port = Trim(name);
    if (!port.empty() && port.back() == ':')
        port.pop_back();
    if (!IsNetworkPortName(port))
        return false;
    std::string text = profile.GetProfileString("Settings", "NetworkPorts", "");
    const std::vector<std::string> listed = ParseNetworkPorts(text);
    // The repeat check compares exact text, so case matters.
    if (std::find(listed.begin(), listed.end(), port) != listed.end())
        return false;
    // Adds a newline if the stored text lacks one, so the new name starts its own line.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return profile.WriteProfileString("Settings", "NetworkPorts", text + port + "\n");
}

std::string PortNameForDevicePath(const std::string& path) {
    const std::string dev = "/dev/";
    if (path.compare(0, dev.size(), dev) != 0)
        return path;
    const std::string name = path.substr(dev.size());
    // Only ttyS with one to three digits is renamed: /dev/ttyS0 becomes COM1 and /dev/ttyS12
    // becomes COM13.
    if (name.size() > 4 && name.compare(0, 4, "ttyS") == 0 &&
        std::all_of(name.begin() + 4, name.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; }) &&
        name.size() <= 7)
        return "COM" + std::to_string(std::stoi(name.substr(4)) + 1);
    if (name.find('/') != std::string::npos)
        return path;  // a nested device path opens only as it is
    return name;
}

std::vector<PortRecord> SystemPortInventory::ListPorts() {
    std::vector<PortRecord> records;
#ifdef _WIN32
    std::vector<WinPort> ports;
    std::string error;
    if (!ListWindowsSerialPorts(ports, error))
        throw PortEnumerationError(error);
    for (WinPort& port : ports) {
        PortRecord record;
        record.portName = std::move(port.name);
        record.devicePath = std::move(port.devicePath);
        records.push_back(std::move(record));
    }
#else
    struct sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        throw PortEnumerationError(LibraryErrorText("sp_list_ports"));
    // The guard frees the port list however the function is left, including by an exception.
    std::unique_ptr<struct sp_port*, void (*)(struct sp_port**)> guard(ports, sp_free_port_list);
    // The port array ends with a null entry.
    for (size_t i = 0; ports[i] != nullptr; ++i) {
        const char* path = sp_get_port_name(ports[i]);
        if (!path)
            continue;
        PortRecord record;
        record.devicePath = path;
        record.portName = PortNameForDevicePath(path);
        if (const char* description = sp_get_port_description(ports[i]))
            record.friendlyName = description;
        record.usbDevice = sp_get_port_transport(ports[i]) == SP_TRANSPORT_USB;
        records.push_back(std::move(record));
    }
#endif
    // Network ports come after the system ports and have no device path.
    if (profile_) {
        for (const std::string& name :
             ParseNetworkPorts(profile_->GetProfileString("Settings", "NetworkPorts", ""))) {
            PortRecord record;
            record.portName = name;
            record.friendlyName = "Network serial port (" + name + ")";
            records.push_back(std::move(record));
        }
    }
    return records;
}

bool ProbePortByOpening(const std::string& portName) {
    return ProbeSerialTransport(portName);
}

void PortDiscovery::EnumerateSerialPorts(std::vector<SSerInfo>& list) {
    list.clear();
    std::set<std::string> seen;
    for (PortRecord& record : inventory_.ListPorts()) {
        // Repeats are dropped before probing, so each name is opened once.
        if (!IsAcceptablePortName(record.portName) || !seen.insert(record.portName).second)
            continue;
        SSerInfo info;
        info.devicePath = std::move(record.devicePath);
        info.portName = std::move(record.portName);
        info.friendlyName = std::move(record.friendlyName);
        info.description = std::move(record.description);
        info.usbDevice = record.usbDevice;
        list.push_back(std::move(info));
    }
    for (SSerInfo& info : list) {
        // Each port is probed once, while the list is being made.
        info.unavailable = !probe_(info.portName);
        if (info.friendlyName.empty())
            info.friendlyName = info.portName;
        if (info.description.empty())
            info.description = WithoutPortSuffix(info.friendlyName);
    }
}

void PortDiscovery::ListPortNames(std::vector<std::string>& names, std::string* error) {
    names.clear();
    std::vector<SSerInfo> list;
    try {
        EnumerateSerialPorts(list);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return;
    }
    // "COM3:" as the utility names its ports; a network port's name is its address alone.
    for (const SSerInfo& info : list) {
        // Unavailable ports are left out.
        if (!info.unavailable)
            names.push_back(IsNetworkPortName(info.portName) ? info.portName : info.portName + ":");
    }
}

PortComboContent PortDiscovery::FillPortCombo(const std::string& current) {
    PortComboContent content;
    ListPortNames(content.names, &content.error);
    // The port in use is held open and so tests unavailable; keep it selectable.
    if (!current.empty() &&
        std::find(content.names.begin(), content.names.end(), current) == content.names.end())
        content.names.push_back(current);
    // With no names, selected stays -1. Otherwise the first entry is chosen when current is not
    // found.
    if (content.names.empty())
        return content;
    auto it = std::find(content.names.begin(), content.names.end(), current);
    content.selected = it == content.names.end() ? 0 : static_cast<int>(it - content.names.begin());
    return content;
}

}  // namespace kestrune
