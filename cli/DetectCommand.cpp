/*
 * Implements "kestrune detect". It opens the utility's profile, or the one given with --profile,
 * and builds a device model whose status texts go to standard output and whose messages go to
 * standard error. A connection manager then searches ports and rates. The search starts from the
 * stored port, or from --port when that is given. Only a device that also answers a framed request
 * counts as found. On success the working port and rate are written back to the profile and
 * printed; on failure nothing is stored.
 */
#include "cli/DetectCommand.h"

#include <memory>

#include "cli/Args.h"
#include "cli/UtilityProfile.h"
#include "device/CISMDevice.h"
#include "device/ConnectionManager.h"

namespace kestrune::cli {

namespace {

// Each status text on a line of its own, as the main window's status line would show it.
class PrintingStatus final : public StatusLine {
public:
    explicit PrintingStatus(std::ostream& out) : out_(out) {}
    // The flush makes each attempt appear as it happens, even when output goes to a pipe or a log.
    void SetStatus(const std::string& text) override {
        out_ << "Status: " << text << "\n" << std::flush;
    }

private:
    std::ostream& out_;
};

class PrintingMessages final : public MessageBoxes {
public:
    explicit PrintingMessages(std::ostream& err) : err_(err) {}
    // A box with only Ok gets Ok; every question gets No. So a question during detection is always
    // declined, unlike TerminalMessages, which says Yes.
    Answer Show(const std::string& text, const std::string&, Buttons buttons, Icon) override {
        err_ << "kestrune detect: " << text << "\n";
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }

private:
    std::ostream& err_;
};

int RunDetect(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    // Both are optional; for each, the last occurrence counts. Leaving out --port means the stored
    // port is used, but an empty "--port=" is a usage error.
    const std::optional<std::string> port = args.Value("--port");
    const std::optional<std::string> profilePath = args.Value("--profile");
    std::string error;
    if (!args.Finish(error) || (port && port->empty())) {
        context.err << "kestrune detect: " << (error.empty() ? "--port needs a name" : error)
                    << "\n";
        return kExitUsage;
    }

    // A profile that cannot be opened is a usage error, reported with the reason the opener gave.
    std::unique_ptr<Profile> profile = OpenUtilityProfile(profilePath, error);
    if (!profile) {
        context.err << "kestrune detect: " << error << "\n";
        return kExitUsage;
    }

    PrintingStatus status(context.out);
    PrintingMessages messages(context.err);
    // The device reads its stored port and rate from this profile. StoreWorkingSettings later
    // writes them back to the same profile.
    CISMDevice device(DeviceServices{SystemClock::Instance(), *profile, status, messages, {}});
    // Setting the name before the manager is built lets it search from that port first.
    if (port)
        device.GetPort().SetPortName(*port);
    ConnectionManager manager(device);
    // A line of noise may answer a one-byte ping by chance: a device counts as found only when
    // it also answers a framed request, and only then is it remembered.
    manager.SetConfirmWithRequest(true);
    // A failure returns before StoreWorkingSettings, so the profile keeps what it had.
    if (!manager.Connect()) {
        context.err << "kestrune detect: no device answered on any port at any rate; no port "
                       "was remembered\n";
        return kExitFailed;
    }
    // Remembered also when the device answered at once on the port given.
    manager.StoreWorkingSettings();
    // After Connect, the port object holds the port and rate where the device answered, so these
    // are what was stored.
    MSP_Comm& comm = device.GetPort();
    context.out << "Device found on " << comm.GetPortName() << " at " << comm.GetBaudRate()
                << " baud\n";
    return kExitOk;
}

}  // namespace

// Built once on first use. The help text repeats the behaviour that RunDetect sets up.
const Command& DetectCommand() {
    static const Command command{
        "detect", "find the device on any port and baud rate",
        "Usage: kestrune detect [--port NAME] [--profile FILE]\n"
        "\n"
        "Looks for a device the way the configuration utility does at start-up: restarts a\n"
        "device that waits in its boot loader, pings the stored port at its stored rate, then\n"
        "tries every rate on that port and, unless the profile value AutoPort is 0, every other\n"
        "available port (network ports from the profile value NetworkPorts included). Prints a\n"
        "line per attempt and where the device answered, and remembers that port and rate in the\n"
        "utility's profile (\"Port\" and \"CommSettings\" of section \"Settings\"), so the "
        "utility\n"
        "looks there first. A device counts as found only when it answers a framed status\n"
        "request as well as the ping (a line of noise may answer a one-byte ping). Exits 0\n"
        "when a device answered, 1 when none did (no port is remembered then).\n"
        "\n"
        "  --port NAME      start with this port instead of the stored one\n"
        "  --profile FILE   use this INI file as the profile instead of the utility's own (made\n"
        "                   when it does not exist; a link, device or pipe is refused)\n",
        RunDetect};
    return command;
}

}  // namespace kestrune::cli
