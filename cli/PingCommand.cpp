/*
 * Checks whether a device answers on a port. The command parses --port and --baud, opens the port
 * at the given rate (9600 by default) and pings up to kTries times. It then reports ok, a lost
 * line, or no answer with advice. The line-lost state is read before Close, and the port is closed
 * before anything is printed.
 */
#include "cli/PingCommand.h"

#include "cli/Args.h"
#include "link/maintport/MSP_Protocol.h"

namespace kestrune::cli {

namespace {

constexpr int kTries = 3;

int RunPing(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const std::optional<std::string> port = args.Value("--port");
    // Args limits the rate to 50 through 4000000. Without --baud, 9600 is used both to open the
    // port and in the message.
    const std::optional<long> baud = args.Number("--baud", 50, 4000000);
    std::string error;
    // An Args error is shown in place of the missing-port message when both apply.
    if (!args.Finish(error) || !port || port->empty()) {
        context.err << "kestrune ping: " << (error.empty() ? "--port NAME is required" : error)
                    << "\n";
        return kExitUsage;
    }

    MSP_Comm comm;
    comm.SetPortName(*port);
    comm.SetLineSettings({static_cast<uint32_t>(baud.value_or(9600))});
    if (comm.Open(false) != 0) {
        context.err << "kestrune ping: cannot open port " << *port << ": "
                    << comm.GetOpenErrorText() << "\n";
        return kExitNoPort;
    }
    const int result = comm.Ping(kTries);
    // Read before Close so the state describes the ping, not the closing.
    const bool lost = comm.LineLost();
    comm.Close();
    if (result == kResultOk) {
        context.out << "ok\n";
        return kExitOk;
    }
    // A lost line is told apart from silence, so the cable and rate advice is given only when
    // nothing answered.
    if (lost) {
        context.err << "kestrune ping: the connection to port " << *port << " was lost\n";
        return kExitFailed;
    }
    context.err << "kestrune ping: no device answered on " << *port << " at " << baud.value_or(9600)
                << " baud, 8N1: check that the cable is on the device's maintenance port and the "
                   "device is powered, and the rate (kestrune detect tries every rate and port)\n";
    return kExitFailed;
}

}  // namespace

const Command& PingCommand() {
    static const Command command{
        "ping", "check that a device answers on a port",
        "Usage: kestrune ping --port NAME [--baud RATE]\n"
        "\n"
        "Opens the port at RATE baud (default 9600), 8 data bits, no parity, one stop bit,\n"
        "and sends the are-you-there byte up to 3 times, waiting 300 ms for each answer.\n"
        "Prints \"ok\" and exits 0 when the device answers; otherwise says what to check and\n"
        "exits 1. A port that cannot be opened exits 3.\n"
        "\n"
        "  --port NAME   COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE   bits per second\n",
        RunPing};
    return command;
}

}  // namespace kestrune::cli
