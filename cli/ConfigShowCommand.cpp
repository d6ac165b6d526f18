/*
 * Implements "kestrune config show". RunConfig strips the "show" word and hands the rest to
 * RunConfigShow. RunConfigShow lets a DeviceSession take the port options, then takes --json and
 * rejects anything left over before the port is opened. It then reads the device's information
 * once and prints it either as one JSON object or as aligned text lines. An incompatible-firmware
 * answer is only explained on standard error, and the listing still goes on.
 */
#include "cli/ConfigShowCommand.h"

#include "cli/DeviceSession.h"
#include "cli/SettingsJson.h"
#include "sysconfig/SettingsListing.h"
#include "sysconfig/SystemConfigJobs.h"

namespace kestrune::cli {

namespace {

constexpr const char* kUsage =
    "Usage: kestrune config show --port NAME [--baud RATE] [--json]\n"
    "\n"
    "Reads the device and prints the system settings of its product family by name, each\n"
    "with what it means: routing switch, snoop (family 1), device port type, maintenance\n"
    "port rate, battery thresholds (families 2 to 4) and on a wireless I/O client its Modbus\n"
    "interface, units, host timeout and I/O firmware revision. Exits 1 when the device does\n"
    "not answer or answers badly, 3 when the port cannot be opened.\n"
    "\n"
    "Not quite read-only: reading the routing switch turns the device's snoop on when it is\n"
    "off (as every read of the System Config tab does). Nothing else is changed.\n"
    "\n"
    "  --port NAME   COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
    "  --baud RATE   maintenance port rate to try first\n"
    "  --json        one JSON object: {\"family\": N, \"familyName\": \"...\", \"settings\":\n"
    "                {name: value, ...}}; rates and voltages in real units (\"maintBaud\":\n"
    "                19200, \"batterySleepVolts\": 10.5), formats as read (\"modbusFormat\":\n"
    "                \"8N1\", \"devicePort\": \"RS485\"), each device code beside its value\n"
    "                (\"maintBaudCode\": 4); see kestrune(1) for every key\n";

// Each name plus its colon is padded to at least 18 columns, so values line up. For example
// "maintBaud:" (10 characters) gets 8 spaces, and a longer name is kept whole. The meaning is
// added in parentheses only when it has one.
void PrintText(const std::vector<SettingLine>& lines, std::ostream& out) {
    for (const SettingLine& line : lines) {
        std::string name = line.name + ":";
        name.resize(std::max<size_t>(name.size(), 18), ' ');
        out << name << Latin1ToUtf8(line.value);
        if (!line.meaning.empty())
            out << "  (" << line.meaning << ")";
        out << "\n";
    }
}

int RunConfig(const std::vector<std::string>& args, CommandContext& context) {
    // "show" is the only sub-command. Anything else, or nothing, is a usage error (exit 2).
    if (args.empty() || args[0] != "show") {
        context.err << "kestrune config: expected a sub-command: show\n";
        return kExitUsage;
    }
    return RunConfigShow(std::vector<std::string>(args.begin() + 1, args.end()), context);
}

}  // namespace

int RunConfigShow(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    // The session must take --port and --baud before Finish runs, or they would count as
    // unexpected.
    DeviceSession session("config show", args, context);
    const bool json = args.Flag("--json");
    std::string error;
    // The whole command line is checked before Open, so a bad one never touches the port. A
    // missing or empty --port is reported as required only when no other error was recorded.
    if (!args.Finish(error) || !session.Port() || session.Port()->empty()) {
        context.err << "kestrune config show: "
                    << (error.empty() ? "--port NAME is required" : error) << "\n";
        return kExitUsage;
    }
    if (!session.Open())
        return kExitNoPort;
    CISMDevice& device = session.Device();
    const int result = device.ReadDeviceInfo();
    // An incompatible answer is a warning only. Any other result besides Ok ends with exit 1 via
    // the session's Fail.
    if (result == kResultIncompatible) {
        // The page reads on with what it has; so does the listing, after the explanation.
        context.err << "kestrune config show: " << Latin1ToUtf8(sysconfig::kIncompatibleFirmware);
    } else if (result != kResultOk) {
        return session.Fail("reading the device failed", result);
    }
    // Both branches print from the same device state read above.
    if (json)
        context.out << DeviceSettingsJson(device) << "\n";
    else
        PrintText(ListSettings(device), context.out);
    return kExitOk;
}

// The command is built once on the first call, and the reference stays valid for the whole
// program.
const Command& ConfigShowCommand() {
    static const Command command{"config", "show the device's system settings (config show)",
                                 kUsage, RunConfig};
    return command;
}

}  // namespace kestrune::cli
