#include "cli/PortsCommand.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

#include "cli/Args.h"
#include "link/Profile.h"

namespace kestrune::cli {

namespace {

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        if (i + extra >= text.size())
            return false;  // a sequence cut off by the end
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

int RunPorts(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool json = args.Flag("--json");
    const std::vector<std::string> network = args.Values("--network");
    std::string error;
    if (args.Finish(error)) {
        for (const std::string& name : network) {
            if (ParseNetworkPorts(name).size() != 1)
                error = "--network wants rfc2217://HOST:PORT, not \"" + name + "\"";
        }
    }
    if (!error.empty()) {
        context.err << "kestrune ports: " << error << "\n";
        return kExitUsage;
    }

    MemoryProfile profile;
    std::string networkText;
    for (const std::string& name : network)
        networkText += name + "\n";
    profile.WriteProfileString("Settings", "NetworkPorts", networkText);
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory);
    std::vector<SSerInfo> ports;
    try {
        discovery.EnumerateSerialPorts(ports);
    } catch (const PortEnumerationError& e) {
        context.err << "kestrune ports: cannot list the serial ports: " << e.what() << "\n";
        return kExitNoPort;
    }
    if (json)
        PrintPortsJson(ports, context.out);
    else
        PrintPortsTable(ports, context.out);
    return kExitOk;
}

}  // namespace

std::string JsonString(const std::string& text) {
    const bool utf8 = IsUtf8(text);
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        char escaped[8];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

void PrintPortsJson(const std::vector<SSerInfo>& ports, std::ostream& out) {
    out << "[";
    for (size_t i = 0; i < ports.size(); ++i) {
        const SSerInfo& p = ports[i];
        out << (i ? ",\n  " : "\n  ") << "{\"name\": " << JsonString(p.portName)
            << ", \"usb\": " << (p.usbDevice ? "true" : "false")
            << ", \"inUse\": " << (p.unavailable ? "true" : "false")
            << ", \"description\": " << JsonString(p.description) << "}";
    }
    out << (ports.empty() ? "]\n" : "\n]\n");
}

void PrintPortsTable(const std::vector<SSerInfo>& ports, std::ostream& out) {
    if (ports.empty()) {
        out << "No serial ports found.\n";
        return;
    }
    size_t nameWidth = 4;
    for (const SSerInfo& p : ports)
        nameWidth = std::max(nameWidth, p.portName.size());
    out << std::left << std::setw(static_cast<int>(nameWidth)) << "NAME"
        << "  USB  IN USE  DESCRIPTION\n";
    for (const SSerInfo& p : ports) {
        out << std::left << std::setw(static_cast<int>(nameWidth)) << p.portName << "  "
            << std::setw(3) << (p.usbDevice ? "yes" : "no") << "  " << std::setw(6)
            << (p.unavailable ? "yes" : "no") << "  " << p.description << "\n";
    }
}

const Command& PortsCommand() {
    static const Command command{
        "ports", "list the serial ports of this machine",
        "Usage: kestrune ports [--json] [--network rfc2217://HOST:PORT]...\n"
        "\n"
        "Lists every serial port found: its name (as --port takes it), whether it is a USB\n"
        "adapter, whether another program holds it, and its description.\n"
        "\n"
        "  --json              print a JSON array of objects with the keys name, usb,\n"
        "                      inUse and description\n"
        "  --network NAME      also list (and test) a network serial port; may be repeated\n",
        RunPorts};
    return command;
}

}  // namespace kestrune::cli
