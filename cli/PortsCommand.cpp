/*
 * Lists the machine's serial ports. RunPorts checks each --network name and writes the names, one
 * per line, into an in-memory profile under Settings/NetworkPorts. It gives that profile to the
 * port inventory and enumerates the ports through PortDiscovery. The result prints as a JSON array
 * or an aligned table. Both printers depend only on the list and the stream, so they can render
 * any port list.
 */
#include "cli/PortsCommand.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

#include "cli/Args.h"
#include "cli/Json.h"
#include "link/Profile.h"

namespace kestrune::cli {

namespace {

int RunPorts(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool json = args.Flag("--json");
    const std::vector<std::string> network = args.Values("--network");
    std::string error;
    // Names are checked only when Args accepted the arguments. Each must parse to exactly one
    // network port, and the last bad one is the one reported.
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
    // With no --network given, NetworkPorts is written as an empty value.
    std::string networkText;
    for (const std::string& name : network)
        networkText += name + "\n";
    profile.WriteProfileString("Settings", "NetworkPorts", networkText);
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory);
    std::vector<SSerInfo> ports;
    // A failure to enumerate returns kExitNoPort with the exception's text.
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

// Each object goes on its own line, indented two spaces and separated by commas. An empty list
// prints "[]".
void PrintPortsJson(const std::vector<SSerInfo>& ports, std::ostream& out) {
    out << "[";
    for (size_t i = 0; i < ports.size(); ++i) {
        const SSerInfo& p = ports[i];
        out << (i ? ",\n  " : "\n  ")
            << JsonObject()
                   .String("name", p.portName)
                   .Bool("usb", p.usbDevice)
                   .Bool("inUse", p.unavailable)
                   .String("description", p.description)
                   .Str();
    }
    out << (ports.empty() ? "]\n" : "\n]\n");
}

void PrintPortsTable(const std::vector<SSerInfo>& ports, std::ostream& out) {
    if (ports.empty()) {
        out << "No serial ports found.\n";
        return;
    }
    // The name column is as wide as the longest name but never under 4, the width of "NAME". Names
    // COM1 and ttyUSB0 give a width of 7.
    size_t nameWidth = 4;
    for (const SSerInfo& p : ports)
        nameWidth = std::max(nameWidth, p.portName.size());
    out << std::left << std::setw(static_cast<int>(nameWidth)) << "NAME"
        << "  USB  IN USE  DESCRIPTION\n";
    for (const SSerInfo& p : ports) {
        // Widths 3 and 6 match the headings "USB" and "IN USE", so "no" is padded under them.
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
