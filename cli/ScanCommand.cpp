/*
 * Runs the "scan" command. It checks the network, the channel range and the delay, opens the
 * device and hands the sweep to SearchInRangeHosts. A Printer is the search's observer: it reports
 * each tested channel and each host in range. A SIGINT handler clears the shared gSearchRunning
 * flag that the search is given, and the earlier handler is put back once the search returns. The
 * outcome's enter, end and exit results, together with the last channel the Printer saw, then
 * decide the messages, the JSON summary and the exit code.
 */
#include "cli/ScanCommand.h"

#include <atomic>
#include <csignal>

#include "cli/DeviceSession.h"
#include "netview/HostSearch.h"

namespace kestrune::cli {

namespace {

// Cleared by Ctrl-C: the search stops after the channel in hand and the radio is put back.
std::atomic<bool> gSearchRunning{false};

// Runs as the SIGINT handler and does nothing but store into the atomic flag.
extern "C" void StopSearch(int) {
    gSearchRunning.store(false);
}

// In JSON mode each host is kept as an object in hosts_ and printed once in the summary; otherwise
// each host is printed on standard output as it is found. Progress lines always go to standard
// error, so they never mix with the results.
class Printer final : public ChannelSearchObserver {
public:
    Printer(CommandContext& context, bool json, bool progress)
        : context_(context), json_(json), progress_(progress) {}

    void OnTestingChannel(int channel) override {
        // The channel is recorded even without --progress, because RunScan needs it to tell how
        // far an interrupted sweep got.
        lastChannel_ = channel;
        if (progress_)
            context_.err << FormatTestingChannel(channel) << "\n" << std::flush;
    }
    void OnHostInRange(int channel, int strength) override {
        if (json_) {
            // Each host gets both the bar count that SignalMarks derives from the reading and the
            // radio's raw strength code.
            hosts_.Raw(JsonObject()
                           .Int("channel", channel)
                           .Int("signalBars", SignalMarks(strength))
                           .Int("signalCode", strength)
                           .Str());
        } else {
            context_.out << FormatHostInRange(channel, strength) << "\n" << std::flush;
        }
    }
    std::string Hosts() const { return hosts_.Str(); }
    // The last channel the search tuned to; -1 before the first.
    int LastChannel() const { return lastChannel_; }

private:
    CommandContext& context_;
    bool json_;
    bool progress_;
    JsonArray hosts_;
    int lastChannel_ = -1;
};

// The end of a search as a script reads it.
const char* ResultName(int endCode, bool interrupted) {
    if (interrupted)
        return "interrupted";
    // End codes the switch does not name fall through to "failed"; an interruption overrides every
    // code.
    switch (endCode) {
        case kSearchFinished:
            return "finished";
        case kSearchClientModeFailed:
            return "clientModeFailed";
        case kSearchChannelChangeFailed:
            return "channelChangeFailed";
        case kSearchStatusFailed:
            return "statusRequestFailed";
        case kSearchRssiFailed:
            return "signalRequestFailed";
    }
    return "failed";
}

int RunScan(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    DeviceSession session("scan", args, context);
    const std::optional<long> network = args.Number("--network", 0, 255);
    const long first = args.Number("--from", 0, 55).value_or(0);
    const long last = args.Number("--to", 0, 55).value_or(55);
    const long delay = args.Number("--delay", 3, 25).value_or(10);
    const bool json = args.Flag("--json");
    const bool progress = args.Flag("--progress");
    std::string error;
    // The range check runs only when Finish succeeded, so a command-line error from Finish is the
    // one reported.
    if (args.Finish(error) && first > last)
        error = "--from " + std::to_string(first) + " is above --to " + std::to_string(last);
    // When several things are wrong and Finish reported nothing, a missing --network is named
    // before a missing --port.
    if (!error.empty() || !session.Port() || session.Port()->empty() || !network) {
        if (error.empty())
            error = !network ? "--network ID is required" : "--port NAME is required";
        context.err << "kestrune scan: " << error << "\n";
        return kExitUsage;
    }
    if (!session.Open())
        return kExitNoPort;

    Printer printer(context, json, progress);
    // The flag is set before the handler is installed, so a Ctrl-C that arrives at once still
    // clears it.
    gSearchRunning.store(true);
    auto previous = std::signal(SIGINT, StopSearch);
    // The delay is given in tenths of a second and passed in milliseconds: the default 10 becomes
    // 1000.
    const HostSearchOutcome outcome = SearchInRangeHosts(
        session.Device(), static_cast<int>(*network),
        {static_cast<int>(first), static_cast<int>(last), static_cast<uint32_t>(delay * 100)},
        gSearchRunning, printer);
    // The earlier SIGINT handler is restored, so a Ctrl-C after the search acts as it did before
    // the command.
    std::signal(SIGINT, previous);

    // When AT command mode could not be entered, the command stops here with no end message and no
    // JSON.
    if (outcome.enterResult != 0) {
        context.err << "kestrune scan: Error entering AT command mode\n";
        return kExitFailed;
    }
    const std::string message = ChannelSearchEndMessage(outcome.endCode);
    if (!message.empty())
        context.err << "kestrune scan: " << message << "\n";
    if (outcome.endCode == kSearchChannelChangeFailed)
        context.err << "kestrune scan: the radio did not take a channel change\n";
    if (outcome.exitResult != 0)
        context.err << "kestrune scan: Error exiting AT command mode\n";
    // Ctrl-C ends the sweep early: the radio is put back all the same, but the sweep is not
    // whole (unless it came during the last channel), and the exit code says so.
    const int searched = printer.LastChannel();
    // Only a finished end code can be an interruption; other end codes keep their own result. For
    // example, with --from 10 --to 20 and Ctrl-C during channel 14, searched is 14 and channels 15
    // to 20 are reported as not searched. A Ctrl-C during channel 20 leaves searched equal to
    // last, so the sweep counts as whole.
    const bool interrupted =
        !gSearchRunning.load() && outcome.endCode == kSearchFinished && searched < last;
    // searched stays -1 until the first channel is tested, so a Ctrl-C before that takes this
    // branch.
    if (interrupted && searched < first)
        context.err << "kestrune scan: interrupted before any channel was searched\n";
    else if (interrupted)
        context.err << "kestrune scan: interrupted: channels " << first << " to " << searched
                    << " were searched, " << searched + 1 << " to " << last << " were not\n";
    if (json) {
        JsonObject object;
        object.Int("networkId", *network)
            .Int("fromChannel", first)
            .Int("toChannel", last)
            .IntOrNull("lastChannelSearched",
                       searched < 0 ? std::nullopt : std::optional<long long>(searched))
            .Text("result", ResultName(outcome.endCode, interrupted))
            .Int("resultCode", outcome.endCode)
            .Raw("hosts", printer.Hosts());
        context.out << object.Str() << "\n";
    }
    // Success needs all three: a finished search, a clean exit from AT command mode and no
    // interruption. Even a finished sweep fails when the radio could not be left.
    return outcome.endCode == kSearchFinished && outcome.exitResult == 0 && !interrupted
               ? kExitOk
               : kExitFailed;
}

}  // namespace

const Command& ScanCommand() {
    // The function-local static is built on the first call, and every later call returns that same
    // object.
    static const Command command{
        "scan", "search radio channels for in-range hosts of a network",
        "Usage: kestrune scan --port NAME [--baud RATE] --network ID [--from CH] [--to CH]\n"
        "                     [--delay TENTHS] [--json] [--progress]\n"
        "\n"
        "Puts the radio into its command mode for network ID (0-255), tunes it to every\n"
        "channel from CH to CH (0-55, default 0 to 55), waits TENTHS x 100 ms on each\n"
        "(3-25, default 10) and lists each channel where a host is in range with its signal\n"
        "strength, one line a host. The radio, the routing switch and the maintenance rate\n"
        "are put back afterwards; Ctrl-C stops the search after the current channel.\n"
        "Exits 1 when the search failed or was interrupted, 2 on a bad command line (also\n"
        "when --from is above --to), 3 when the port cannot be opened.\n"
        "\n"
        "  --port NAME   COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE   maintenance port rate to try first (default 9600)\n"
        "  --json        one JSON object: networkId, fromChannel, toChannel,\n"
        "                lastChannelSearched, result (\"finished\", \"interrupted\", ...),\n"
        "                resultCode and hosts [{channel, signalBars (0-3, more is stronger),\n"
        "                signalCode (the radio's reading: lower is stronger)}]\n"
        "  --progress    name each channel on standard error as it is tested\n",
        RunScan};
    return command;
}

}  // namespace kestrune::cli
