/*
 * Dispatches the radio command. show and set go to their own runners; dump, the only action
 * handled here, parses its options and asks the administrator password before opening the device.
 * It then reads the device's status, for the I/O client family also its device info, and then the
 * radio image. Each read runs only if the one before returned 0. The image prints as a text hex
 * dump with line endings and non-ASCII bytes made terminal-friendly.
 */
#include "cli/RadioCommand.h"

#include "cli/AdminAccess.h"
#include "cli/DeviceSession.h"
#include "cli/RadioConfigCommands.h"
#include "cli/SetCommands.h"

namespace kestrune::cli {

namespace {

int RunRadio(const std::vector<std::string>& arguments, CommandContext& context) {
    // The first word picks the action; the remaining words are passed on without it.
    if (!arguments.empty() && arguments[0] == "show")
        return RunRadioShow({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "set")
        return RunRadioSet({arguments.begin() + 1, arguments.end()}, context);
    if (arguments.empty() || arguments[0] != "dump") {
        context.err << "kestrune radio: the actions are \"dump\", \"show\" and \"set\"\n";
        return kExitUsage;
    }
    Args args(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    AdminAccess admin("radio dump", args, context);
    DeviceSession session("radio dump", args, context);
    std::string error;
    // The Args error takes precedence; otherwise a missing or empty port is reported.
    if (!args.Finish(error) || !session.Port() || session.Port()->empty()) {
        context.err << "kestrune radio dump: "
                    << (error.empty() ? "--port NAME is required" : error) << "\n";
        return kExitUsage;
    }
    // The whole EEPROM holds the encryption key: the utility shows it only at the Admin level.
    if (!admin.Grant("reading the radio's whole EEPROM"))
        return kExitDenied;
    if (!session.Open())
        return kExitNoPort;
    CISMDevice& device = session.Device();
    // 0 is success, and any other value ends the run through session.Fail.
    int result = device.ReadStatus();
    // The I/O client's radio data is checked against its Modbus settings, so read them too.
    if (result == 0 && device.GetFamilyIndex() == kIoClientFamily)
        result = device.ReadDeviceInfo();
    if (result != 0)
        return session.Fail("reading the device failed", result);
    // A result of 1 still leaves an image: the dump is printed and a warning follows. Any other
    // nonzero value fails.
    result = device.ReadRadioImage();
    if (result != 0 && result != 1)
        return session.Fail("reading the radio failed", result);

    std::string dump = device.FormatRadioImage(true);
    // Each CRLF becomes LF by deleting the CR. The search resumes at the CR's old index, which now
    // holds the LF.
    for (size_t at = dump.find("\r\n"); at != std::string::npos; at = dump.find("\r\n", at))
        dump.erase(at, 1);
    // The hex columns are plain ASCII; in the text column every byte a terminal would not show
    // as itself (above 0x7E; those below 0x20 are dots already) becomes a dot.
    for (char& c : dump) {
        // Only bytes from 0x7F up are replaced, so 0xE9 becomes '.'.
        if (static_cast<unsigned char>(c) > 0x7E)
            c = '.';
    }
    context.out << dump;
    // The warning goes to standard error after the dump, so standard output holds only the dump.
    if (result == 1)
        context.err << "kestrune radio dump: warning: the radio's data is not valid for product "
                       "family "
                    << device.GetFamilyIndex() + 1 << "\n";
    return kExitOk;
}

}  // namespace

const Command& RadioCommand() {
    // Kept static so help.c_str() stays valid for the static Command. It joins the dump and show
    // text with kRadioSetHelp.
    static const std::string help =
        std::string(
            "Usage: kestrune radio dump --port NAME [--baud RATE] [--password-stdin]\n"
            "\n"
            "Reads the 256 bytes of the radio module's EEPROM through the device and prints them\n"
            "as a hex dump, 16 bytes a line with their characters. The EEPROM holds the\n"
            "encryption key: as the utility's EEPROM viewer, dump needs the administrator\n"
            "password (the Admin level), asked on the terminal before the port is opened or\n"
            "read from standard input with --password-stdin. When the data does not pass the\n"
            "checks for the device's product family a warning goes to standard error. Exits 1\n"
            "when the device or the radio does not answer, 3 when the port cannot be opened, 4\n"
            "without the administrator password.\n"
            "\n"
            "  --port NAME   COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
            "  --baud RATE   maintenance port rate to try first (default 9600)\n"
            "\n"
            "Usage: kestrune radio show --port NAME [--baud RATE] [--json] [--admin]\n"
            "                           [--password-stdin]\n"
            "\n"
            "Reads the device and its radio and prints every named field of the radio's\n"
            "configuration with its value, marks the values the Radio Config tab would refuse,\n"
            "and prints the radio's identifiers (MAC address, firmware version, year). The\n"
            "encryption key is shown only at the Admin level: --admin asks the administrator\n"
            "password (--password-stdin reads it). Exits 1 when the values are not valid.\n"
            "  --json        one JSON object: the identifiers, settings {name: value} in the\n"
            "                names and units radio set takes (\"baud\": 19200, "
            "\"rangeRefreshMs\":\n"
            "                200, each list's raw byte beside it as \"baudCode\"), valid,\n"
            "                invalid and notOnThisRadio (names) and problems; see kestrune(1)\n"
            "\n"
            "Neither sends any setting, but show reads the whole device first, and on a wireless\n"
            "I/O client so does dump: reading the routing switch turns the device's snoop on when\n"
            "it is off (as every read of the System Config tab does).\n"
            "\n") +
        kRadioSetHelp;
    static const Command command{
        "radio", "read, show or set the radio module's configuration (EEPROM, fields)",
        help.c_str(), RunRadio};
    return command;
}

}  // namespace kestrune::cli
