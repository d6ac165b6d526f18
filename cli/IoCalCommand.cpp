/*
 * Runs "kestrune iocal info". It builds communication settings in a MemoryProfile from the command
 * line and lets CWioConnection search for the wireless I/O client and set up pass-through. It then
 * prints the client's identity and Modbus settings as text or JSON. ProgressStatus receives the
 * connection's status lines and keeps the last one as error text. NoBoxes answers every message
 * box with Ok, so the connection never waits on a person. After a connection attempt, every path
 * except a port that cannot be opened calls EndPassThrough before returning, so the device is not
 * left in pass-through.
 */
#include "cli/IoCalCommand.h"

#include <cstdio>
#include <sstream>

#include "calibration/CommProfile.h"
#include "calibration/WioConnection.h"
#include "cli/Args.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/PassThroughExit.h"
#include "cli/SettingsJson.h"
#include "link/transport/LineCodes.h"
#include "modbus/CommSettings.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune::cli {

namespace {

// Status lines go to standard error as they come, so a slow search shows its progress.
class ProgressStatus final : public StatusLine {
public:
    // show_ comes from --verbose. Without it, nothing is printed, yet the text is still kept.
    ProgressStatus(std::ostream& err, bool show) : err_(err), show_(show) {}
    void SetStatus(const std::string& text) override {
        // The last line is stored even when hidden, because a failed connection reuses it as the
        // error message.
        last_ = text;
        if (show_)
            err_ << text << "\n";
    }
    const std::string& Last() const { return last_; }

private:
    std::ostream& err_;
    bool show_;
    std::string last_;
};

class NoBoxes final : public MessageBoxes {
public:
    // Every question is taken as answered Ok; nothing is shown.
    Answer Show(const std::string&, const std::string&, Buttons, Icon) override {
        return Answer::Ok;
    }
};

// The identity text as it may be printed: NULs and control characters as '?'.
std::string Printable(const std::string& text) {
    // Each byte outside printable ASCII is replaced: "A\0B" prints as "A?B", and bytes 0x7F and
    // above also become '?'.
    std::string out;
    for (unsigned char c : text)
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

const char* ParityName(int code) {
    // Code 0 is none and 1 is even; every other code, in range or not, prints as odd.
    return code == 0 ? "none" : (code == 1 ? "even" : "odd");
}

const char* UnitsName(int units) {
    return units == CWioDevice::kMetric ? "Metric"
                                        : (units == CWioDevice::kEnglish ? "English" : "???");
}

int Usage(CommandContext& context, const std::string& problem) {
    context.err << "kestrune iocal: " << problem << "\n"
                << "Usage: kestrune iocal info --port NAME [--baud RATE] [--json] [--verbose]\n";
    return kExitUsage;
}

int RunInfo(std::vector<std::string> rest, CommandContext& context, Clock& clock) {
    Args args(std::move(rest));
    const auto port = args.Value("--port");
    // Rates outside 1200 to 115200 are refused by the argument parser itself.
    const auto baud = args.Number("--baud", 1200, 115200);
    const bool json = args.Flag("--json");
    const bool verbose = args.Flag("--verbose");
    std::string error;
    if (!args.Finish(error))
        return Usage(context, error);
    if (!port || port->empty())
        return Usage(context, "--port is required");
    // A rate is accepted only when turning it into a device code and back gives the same rate, so
    // a rate inside the range that has no code of its own is refused.
    if (baud && BaudCodeToRate(BaudRateToCode(static_cast<int>(*baud))) != static_cast<int>(*baud))
        return Usage(context,
                     "--baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, "
                     "57600, 115200");

    // The program's own profile is left alone: the search starts from these settings and
    // whatever it finds stays in memory.
    MemoryProfile profile;
    // The profile is new and empty, so this loads default settings, which the next lines override.
    // They are saved back because the connection reads its settings from this profile.
    SCommSettings settings = LoadCommSettings(profile);
    settings.portName = *port;
    settings.baudIndex = BaudRateToCode(static_cast<uint32_t>(baud.value_or(9600)));
    settings.autoBaud = 1;
    settings.autoPort = 0;
    SaveCommSettings(profile, settings);

    CWioDevice device(clock);
    ProgressStatus statusLine(context.err, verbose);
    NoBoxes boxes;
    // The lambda reads the port name from the device's link each time it is called, not once here.
    CalStatus status(statusLine, boxes, [&] { return device.Link().GetSettings().portName; });
    CWioConnection connection(device, profile, status, {}, clock);
    // A first Ctrl-C lets the connection finish its step; the pass-through it may have asked
    // for is then ended before the command stops.
    InterruptGuard interrupt;
    const ConnectCode code = connection.Connect();
    // This is checked before the result, so an interrupted run ends with exit 1 even when the
    // connection did succeed.
    if (interrupt.Requested()) {
        EndPassThrough(device.Link(), clock);
        context.err << "kestrune iocal: interrupted; the pass-through was ended\n";
        return kExitFailed;
    }
    if (code != ConnectCode::Connected) {
        std::string text = statusLine.Last();
        // These two codes get one fixed message; every other failure reuses the last status line
        // the connection set.
        if (code == ConnectCode::BaudDiffers || code == ConnectCode::PassThroughFailed)
            text = "ERROR-Pass-through to the I/O client failed";
        context.err << "kestrune iocal: " << text << "\n";
        // This is the only failure that returns without a break, since nothing could have been
        // sent on a port that never opened.
        if (code == ConnectCode::CannotOpen)
            return kExitNoPort;
        // The connection may have asked for pass-through before it failed (the identity read
        // comes after it) and has closed the port since: the break goes out on the port
        // opened again.
        EndPassThrough(device.Link(), clock);
        return kExitFailed;
    }

    const SCommSettings found = LoadCommSettings(profile);   // the maintenance rate found
    const SCommSettings link = device.Link().GetSettings();  // the I/O client's Modbus settings
    const std::string portName = link.portName;
    const uint32_t maintRate = BaudCodeToRate(found.baudIndex);
    const uint32_t modbusRate = BaudCodeToRate(link.baudIndex);
    // A data-bits code of 0 means 7 bits and any other means 8. A stop-bits code of 1 or more
    // means 2 stop bits.
    const int dataBits = link.dataBits == 0 ? 7 : 8;
    const int stopBits = link.stopBits >= 1 ? 2 : 1;
    const char* mode = link.mode == 0 ? "ASCII" : "RTU";
    const std::string identity = device.IdentityText();
    if (json) {
        JsonObject object;
        object.String("port", portName)
            .Int("maintBaud", maintRate)
            .Int("maintBaudCode", found.baudIndex)
            .Text("ioRevision", identity)
            .Int("ioRevisionNumber", device.RevisionNumber());
        // An unrecognized units code gives null under factoryUnits, but the raw code is still
        // written under factoryUnitsCode.
        if (device.Units() == CWioDevice::kMetric || device.Units() == CWioDevice::kEnglish)
            object.Text("factoryUnits", UnitsName(device.Units()));
        else
            object.Null("factoryUnits");
        object.Int("factoryUnitsCode", device.Units());
        // ScriptModbusSettings turns the raw Modbus codes into the same keys "kestrune info
        // --json" writes, so scripts read both outputs alike.
        for (const ScriptValue& v :
             ScriptModbusSettings(link.baudIndex, link.dataBits, link.parity, link.stopBits,
                                  link.mode, link.slaveAddress))
            AddScriptValue(object, v);
        context.out << object.Str() << "\n";
    } else {
        context.out << "Port:              " << portName << " (maintenance " << maintRate
                    << " baud)\n"
                    << "Identity:          " << Printable(identity) << "\n"
                    << "Revision:          " << device.RevisionNumber() << "\n"
                    << "Units:             " << UnitsName(device.Units()) << "\n"
                    << "Modbus:            " << modbusRate << " baud, " << dataBits
                    << " data bits, " << (link.parity == 0 ? "no" : ParityName(link.parity))
                    << " parity, " << stopBits << " stop bit" << (stopBits == 2 ? "s" : "") << ", "
                    << mode << ", address " << link.slaveAddress << "\n";
    }
    // Leave the device as found: the break ends the pass-through.
    EndPassThrough(device.Link(), clock);
    return kExitOk;
}

int RunWithSystemClock(const std::vector<std::string>& args, CommandContext& context) {
    // The registered command runs on the system clock; tests call RunIoCalCommand with their own
    // clock.
    return RunIoCalCommand(args, context, SystemClock::Instance());
}

}  // namespace

// The first argument picks the action, and only "info" exists. The remaining arguments go to it
// without the action word.
int RunIoCalCommand(const std::vector<std::string>& args, CommandContext& context, Clock& clock) {
    if (args.empty())
        return Usage(context, "which action? (info)");
    if (args.front() == "info")
        return RunInfo(std::vector<std::string>(args.begin() + 1, args.end()), context, clock);
    return Usage(context, "unknown action \"" + args.front() + "\" (info)");
}

const Command& IoCalCommand() {
    static const Command command{
        "iocal", "find the wireless I/O client as the calibration program does",
        "Usage: kestrune iocal info --port NAME [--baud RATE] [--json] [--verbose]\n"
        "\n"
        "Finds the device on the port (a baud search from RATE, default 9600, then 9600 and\n"
        "upwards), checks that it is a wireless I/O client, reads its Modbus settings, asks for\n"
        "pass-through to the I/O client and reads its identity over Modbus: identity text,\n"
        "revision, RTD units and the Modbus settings found. A break ends the pass-through\n"
        "afterwards, whatever happened (on the port opened again when the connection had\n"
        "closed it). When the I/O client's Modbus rate differs from the maintenance rate, the\n"
        "maintenance port is moved to the Modbus rate first, as the calibration program does.\n"
        "A first Ctrl-C during the connection lets it end its step, then ends the pass-through\n"
        "and stops (exit status 1); a second Ctrl-C quits at once.\n"
        "\n"
        "  --port NAME     COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE     where the search starts (default 9600)\n"
        "  --json          one JSON object in place of the text: port, maintBaud and\n"
        "                  maintBaudCode, ioRevision, ioRevisionNumber, factoryUnits and\n"
        "                  factoryUnitsCode, and the Modbus keys of \"kestrune info --json\"\n"
        "                  (modbusBaud, modbusFormat \"8N1\", modbusMode, modbusAddress and\n"
        "                  their codes)\n"
        "  --verbose       the search's progress on standard error\n"
        "\n"
        "Exits 0 on success, 1 when no wireless I/O client was reached, 2 on a bad command\n"
        "line, 3 when the port cannot be opened.\n",
        RunWithSystemClock};
    return command;
}

}  // namespace kestrune::cli
