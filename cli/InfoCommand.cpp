/*
 * Reads a device through a DeviceSession and prints what it is and how it is set up, either as
 * text or as the same JSON object the settings listing uses. RunInfo checks the command line,
 * opens the session, reads the device once with ReadDeviceInfo and then hands it to
 * DeviceSettingsJson or to PrintText. The small helpers turn raw device codes into words a
 * technician reads. Only the wireless I/O client family gets Modbus and I/O firmware lines, and
 * even then not while its coprocessor sits in its boot loader.
 */
#include "cli/InfoCommand.h"

#include <sstream>

#include "cli/DeviceSession.h"
#include "cli/SettingsJson.h"
#include "device/BaudCodes.h"

namespace kestrune::cli {

namespace {

// Takes the 1-based family number: 3 gives kNames[2], "3 - Wireless Remote I/O Client"; 0, 5 or
// any other value outside 1 to 4 gives "?".
const char* FamilyName(int family) {
    static const char* kNames[] = {"1 - first board series",
                                   "2 - Wireless Remote RS485/Barrier Client",
                                   "3 - Wireless Remote I/O Client", "4 - Wireless Host Server"};
    return family >= 1 && family <= 4 ? kNames[family - 1] : "?";
}

const char* PortTypeName(int type) {
    static const char* kNames[] = {"RS232", "RS422", "RS485"};
    // Codes 0, 1 and 2 map to RS232, RS422 and RS485; any other code prints as "unknown".
    return type >= 0 && type <= 2 ? kNames[type] : "unknown";
}

// The device stores volts in tenths: 105 becomes "10" and "5", printed as "10.5 V".
std::string Volts(int tenths) {
    std::ostringstream out;
    out << tenths / 10 << '.' << tenths % 10 << " V";
    return out.str();
}

std::string ModbusText(const CISMDevice& d) {
    static const char* kParity[] = {"no parity", "even parity", "odd parity"};
    std::ostringstream out;
    // Each field is a code, not a count: a nonzero data-bits code means 8 and zero means 7, a
    // nonzero stop-bits code means two, and a nonzero mode means RTU.
    out << BaudCodeToRate(d.GetModbusBaudCode()) << " baud, " << (d.GetModbusDataBits() ? 8 : 7)
        << " data bits, "
        << (d.GetModbusParity() >= 0 && d.GetModbusParity() <= 2 ? kParity[d.GetModbusParity()]
                                                                 : "odd parity")
        << ", " << (d.GetModbusStopBits() ? "two stop bits" : "one stop bit") << ", "
        << (d.GetModbusMode() ? "RTU" : "ASCII") << ", address " << d.GetModbusAddress();
    return out.str();
}

void PrintText(CISMDevice& d, std::ostream& out) {
    // The device's family index counts from 0 and FamilyName from 1, hence the +1.
    const int family = d.GetFamilyIndex() + 1;
    out << "Family:            " << FamilyName(family) << "\n"
        << "Product:           " << Latin1ToUtf8(d.GetProduct()) << "\n"
        << "Part number:       " << Latin1ToUtf8(d.GetPartNumber()) << "\n"
        << "Revision:          " << Latin1ToUtf8(d.GetRevision()) << "\n"
        << "Routing switch:    " << d.GetRoutingSwitch() << "\n"
        << "Snoop:             " << (d.GetSnoop() ? "on" : "off") << "\n"
        << "Device port type:  " << PortTypeName(d.GetDevicePortType()) << "\n"
        << "Battery sleep:     " << Volts(d.GetBatterySleep()) << "\n"
        << "Battery wake:      " << Volts(d.GetBatteryWake()) << "\n";
    // This test uses the 0-based index against kIoClientFamily, not the 1-based family printed
    // above.
    if (d.GetFamilyIndex() != kIoClientFamily)
        return;
    if (d.IsIoBootLoaderRunning()) {
        // A boot loader has no settings record: there are no Modbus settings to show.
        out << "I/O coprocessor:   in its boot loader (" << Latin1ToUtf8(d.GetIoRevision())
            << "), without firmware that runs; its Modbus settings cannot be read until a\n"
               "                   firmware file is loaded (kestrune pic load)\n";
        return;
    }
    out << "Modbus:            " << ModbusText(d) << "\n"
        << Latin1ToUtf8(d.GetIoLabel()) << " " << Latin1ToUtf8(d.GetIoRevision()) << "\n";
}

int RunInfo(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    DeviceSession session("info", args, context);
    const bool json = args.Flag("--json");
    std::string error;
    // Finish must run first so that error is filled. An empty error after it means the arguments
    // were fine and only the port is missing or empty, so that is the message shown.
    if (!args.Finish(error) || !session.Port() || session.Port()->empty()) {
        context.err << "kestrune info: " << (error.empty() ? "--port NAME is required" : error)
                    << "\n";
        return kExitUsage;
    }
    if (!session.Open())
        return kExitNoPort;
    CISMDevice& device = session.Device();
    // Any nonzero result is a failed read; session.Fail reports it with the code and supplies the
    // exit status.
    const int result = device.ReadDeviceInfo();
    if (result != 0)
        return session.Fail("reading the device failed", result);
    if (json)
        context.out << DeviceSettingsJson(device) << "\n";
    else
        PrintText(device, context.out);
    return kExitOk;
}

}  // namespace

// Built once, on the first call, and shared after that. The help text promises exit 1 for a bad
// answer and 3 for a port that will not open.
const Command& InfoCommand() {
    static const Command command{
        "info", "read what the device is and how it is set up",
        "Usage: kestrune info --port NAME [--baud RATE] [--json]\n"
        "\n"
        "Reads the device's status, routing switch, identity, device port type and battery\n"
        "thresholds, and on a wireless I/O client its Modbus settings and I/O firmware\n"
        "revision, then prints them. A device that does not answer at RATE (default 9600) is\n"
        "looked for at every rate. Exits 1 when the device does not answer or answers badly,\n"
        "3 when the port cannot be opened.\n"
        "\n"
        "  --port NAME   COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE   maintenance port rate to try first\n"
        "  --json        the object \"kestrune config show --json\" prints: family,\n"
        "                familyName and settings by name in real units, each device code\n"
        "                beside its value; see kestrune(1) for every key\n"
        "\n"
        "On a wireless I/O client whose coprocessor runs its boot loader (a firmware load cut\n"
        "off, an erase) there are no Modbus settings to read: info says so in their place\n"
        "(\"ioState\": \"bootLoader\").\n",
        RunInfo};
    return command;
}

}  // namespace kestrune::cli
