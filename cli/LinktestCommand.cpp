/*
 * Runs "kestrune linktest": a LinkTestRunner sends numbered patterns out of one port and checks
 * what arrives on another. Once the runner has started, RunLinktest installs a SIGINT handler that
 * clears gKeepRunning. WaitForEnd then polls the runner's stats every 5 ms until the run is over,
 * quiet or interrupted. After that the runner is stopped, the previous handler is put back, the
 * final stats are read and the ports are closed, in that order. ThroughputOf turns the stats into
 * a rate, and the result is printed as text or JSON. The exit status reflects both port failures
 * and pattern counts.
 */
#include "cli/LinktestCommand.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/Args.h"
#include "cli/Json.h"
#include "linktest/LinkTestRunner.h"
#include "linktest/Pattern.h"

namespace kestrune::cli {

namespace {

// Cleared by Ctrl-C: the run stops and its counts are printed.
std::atomic<bool> gKeepRunning{true};

// The handler only stores to the atomic; the waiting loop sees the change on its next 5 ms poll.
extern "C" void StopLinktest(int) {
    gKeepRunning.store(false);
}

// How long the receive side may stay silent after the last pattern left before the run ends:
// whatever is still missing then is lost.
constexpr auto kQuietEnd = std::chrono::milliseconds(1000);

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Waits until the run is over: the patterns have left and everything arrived, or the line has
// been quiet for a while; a run without end waits for Ctrl-C.
void WaitForEnd(LinkTestRunner& runner, bool receiving) {
    using Clock = std::chrono::steady_clock;
    // quietSince counts from the last change in received bytes, and seen holds the received count
    // at that moment.
    auto quietSince = Clock::now();
    uint64_t seen = 0;
    while (gKeepRunning.load()) {
        const LinkTestStats s = runner.Stats();
        if (!s.running)
            return;  // sending only, and done (or a send error)
        // The quiet timer runs only once sending has stopped and something was sent. Before that
        // it is reset on every poll, so a long send never counts as silence. Example: 400 bytes
        // sent and 396 received with no change for over 1 s ends the wait, and those 4 bytes are
        // lost.
        if (receiving && !s.sending && s.bytesSent > 0) {
            if (s.bytesReceived >= s.bytesSent)
                return;
            if (s.bytesReceived != seen) {
                seen = s.bytesReceived;
                quietSince = Clock::now();
            } else if (Clock::now() - quietSince > kQuietEnd) {
                return;
            }
        } else {
            quietSince = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int RunLinktest(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const std::optional<std::string> send = args.Value("--send");
    const std::optional<std::string> receive = args.Value("--receive");
    // The parser accepts 0 to 100000; the default is kMinPatternBytes.
    const long bytes = args.Number("--bytes", 0, 100000).value_or(kMinPatternBytes);
    const long count = args.Number("--count", 0, 100000000).value_or(100);
    const long delay = args.Number("--delay", 0, 3600000).value_or(0);
    const long baud = args.Number("--baud", 50, 4000000).value_or(9600);
    const bool json = args.Flag("--json");
    std::string error;
    if (!args.Finish(error) || (!send && !receive)) {
        if (error.empty())
            error = "--send PORT or --receive PORT is required";
        context.err << "kestrune linktest: " << error << "\n";
        return kExitUsage;
    }

    LinkTestRun run;
    // Both ports use the same rate with 8 data bits, no parity and one stop bit.
    const LineSettings settings{static_cast<uint32_t>(baud), 8, Parity::None, StopBits::One};
    run.sendEnabled = send.has_value();
    run.receiveEnabled = receive.has_value();
    // An absent port gets an empty name; the enabled flags above say which sides actually run.
    run.send = {send.value_or(""), settings};
    run.receive = {receive.value_or(""), settings};
    run.patternBytes = static_cast<int>(bytes);
    run.patternCount = count;
    run.delayMs = static_cast<int>(delay);

    LinkTestRunner runner;
    const LinkTestStart started = runner.Start(run);
    // Every start failure is reported with the runner's message and exit 3, the code for a port
    // that cannot be opened.
    if (started != LinkTestStart::Started) {
        context.err << "kestrune linktest: " << LinkTestStartMessage(started) << "\n";
        return kExitNoPort;
    }
    // The flag is set true before the handler is installed, so a Ctrl-C from an earlier run cannot
    // end this one at once.
    gKeepRunning.store(true);
    auto previous = std::signal(SIGINT, StopLinktest);
    WaitForEnd(runner, run.receiveEnabled);
    // The runner is stopped before the stats are read, so the counts no longer change; the ports
    // are closed only after that.
    runner.Stop();
    std::signal(SIGINT, previous);
    const LinkTestStats s = runner.Stats();
    runner.ClosePorts();

    const LinkTestThroughput t = ThroughputOf(s, run, SystemClock::Instance().NowUs());
    const double seconds = t.seconds;
    const double rate = t.bytesPerSecond;
    const double lineRate = t.lineBytesPerSecond;
    const double percent = t.percentOfLine;
    const bool measured = t.measured;
    const std::string& notMeasured = t.notMeasured;

    if (json) {
        JsonObject object;
        object.Int("sent", s.sent)
            .Int("received", s.received)
            .Int("errors", s.errors)
            .Int("bytesSent", static_cast<long long>(s.bytesSent))
            .Int("bytesReceived", static_cast<long long>(s.bytesReceived))
            .Int("baud", baud)
            .Real("seconds", seconds, 3)
            .Bool("rateMeasured", measured);
        // When no rate was measured, JSON gives nulls and the text prints the reason ThroughputOf
        // supplied.
        if (measured)
            object.Real("bytesPerSecond", rate, 1).Real("percentOfLine", percent, 1);
        else
            object.Null("bytesPerSecond").Null("percentOfLine");
        JsonArray positions;
        for (uint64_t position : s.errorPositions)
            positions.Int(static_cast<long long>(position));
        object.Real("lineBytesPerSecond", lineRate, 1)
            .Bool("sendError", s.sendFailed)
            .Bool("receiveError", s.receiveFailed)
            .Raw("errorPositions", positions.Str());
        context.out << object.Str() << "\n";
    } else {
        context.out << "Patterns Sent: " << s.sent << "\n"
                    << "Patterns Received: " << s.received << "\n"
                    << "Pattern Rcve Errors: " << s.errors << "\n"
                    << "Bytes sent: " << s.bytesSent << ", received: " << s.bytesReceived << "\n";
        if (measured)
            context.out << "Bytes per second: " << Fixed(rate, 1) << " (" << Fixed(percent, 1)
                        << " % of the line's " << Fixed(lineRate, 1) << ")\n";
        else
            context.out << "Bytes per second: " << notMeasured << "\n";
        if (!s.errorPositions.empty()) {
            context.out << "Error positions (received bytes from 0):";
            for (uint64_t position : s.errorPositions)
                context.out << ' ' << position;
            context.out << "\n";
        }
    }
    // A port failing during the run gives exit 1 whatever the counts, and the message names the
    // side that failed.
    if (s.sendFailed || s.receiveFailed) {
        context.err << "kestrune linktest: "
                    << (s.sendFailed ? kLinkTestSendErrorMessage : kLinkTestReceiveErrorMessage)
                    << "\n";
        return kExitFailed;
    }
    // Sent and received counts are compared only when both sides ran. A send-only or receive-only
    // run is judged on errors alone. Example: 100 sent, 98 received, 0 errors gives exit 1.
    const bool whole = !run.sendEnabled || !run.receiveEnabled || s.received == s.sent;
    return s.errors == 0 && whole ? kExitOk : kExitFailed;
}

}  // namespace

// Built once, on the first call. Its help text gives 4 to 256 bytes per pattern and the exit
// statuses 0, 1 and 3.
const Command& LinktestCommand() {
    static const Command command{
        "linktest", "send numbered byte patterns out of one port and check them on another",
        "Usage: kestrune linktest --send PORT --receive PORT [--bytes N] [--count N]\n"
        "                         [--delay MS] [--baud RATE] [--json]\n"
        "\n"
        "Sends patterns of N bytes (4-256, default 4; each counts up from one higher than the\n"
        "last and repeats its last byte) out of the --send port and checks what arrives on the\n"
        "--receive port, for example across a pair of wireless devices or a cable. Prints the\n"
        "patterns sent, received intact and the receive errors, the bytes per second achieved\n"
        "and where in the received stream each error was. Either port may be left out: a run\n"
        "that only sends ends after its patterns, one that only receives runs until Ctrl-C.\n"
        "Exits 0 when every pattern arrived intact, 1 otherwise (also when a port fails\n"
        "during the run: \"Test Thread Send Error\", \"Test Thread Receive Error\"), 3 when a\n"
        "port cannot be opened.\n"
        "\n"
        "  --send PORT      COM1, ttyUSB0, /dev/pts/3 or rfc2217://HOST:PORT\n"
        "  --receive PORT   the same forms; not the send port\n"
        "  --bytes N        bytes per pattern (below 4 is 4, above 256 is 256)\n"
        "  --count N        patterns to send (default 100; 0 sends until Ctrl-C)\n"
        "  --delay MS       pause after each pattern (default 0)\n"
        "  --baud RATE      rate of both ports, 8N1 (default 9600)\n"
        "  --json           one JSON object: sent, received, errors, bytesSent, bytesReceived,\n"
        "                   baud, seconds, rateMeasured, bytesPerSecond and percentOfLine\n"
        "                   (null when not measured), lineBytesPerSecond, sendError,\n"
        "                   receiveError, errorPositions\n"
        "\n"
        "The rate is that of the bytes received. A run that only sends measures none (a port\n"
        "takes bytes ahead of the line), nor does a line faster than its rate (a\n"
        "pseudo-terminal or a network port that paces nothing): both say so.\n",
        RunLinktest};
    return command;
}

}  // namespace kestrune::cli
