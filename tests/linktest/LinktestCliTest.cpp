// kestrune linktest against the real kestrune-devsim --cable, one simulator per case.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli/LinktestCommand.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevSimCable.h"
#include "tests/support/SocatPair.h"

namespace kestrune {
namespace {

struct CliRun {
    int exit;
    std::string out;
    std::string err;
};

CliRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    cli::CommandContext context{out, err};
    const int exit = cli::LinktestCommand().run(args, context);
    return {exit, out.str(), err.str()};
}

// The real kestrune-devsim --cable.
class DevSimCable : public test::DevSimCable {
public:
    explicit DevSimCable(const std::vector<std::string>& options)
        : test::DevSimCable(KESTRUNE_DEVSIM, options) {}
};

TEST(LinktestCli, CountsEveryPatternAcrossTheCableAndNamesWhereBytesWentMissing) {
    {
        DevSimCable cable({});
        const CliRun run = RunCli({"--send", cable.A(), "--receive", cable.B(), "--bytes", "8",
                                   "--count", "30", "--baud", "115200"});
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_NE(
            run.out.find("Patterns Sent: 30\nPatterns Received: 30\nPattern Rcve Errors: 0\n"),
            std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Bytes sent: 240, received: 240\n"), std::string::npos);
        EXPECT_NE(run.out.find("% of the line's 11520.0)"), std::string::npos);
    }
    {
        // The second port's client loses the 12th byte that reaches it.
        DevSimCable cable({"--device", "--fault", "lose:to-host:12"});
        const CliRun run = RunCli({"--send", cable.A(), "--receive", cable.B(), "--bytes", "8",
                                   "--count", "30", "--baud", "115200", "--json"});
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.out.find("\"sent\": 30, \"received\": 29, \"errors\": 2, \"bytesSent\": "
                               "240, \"bytesReceived\": 239"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"errorPositions\": [11, 14]}"), std::string::npos) << run.out;
    }
}

// Bytes only written are no measure of a line, nor are bytes across a line that paces
// nothing: the rate is said not to be measured (null in JSON), never counted as a share of
// the line.
TEST(LinktestCli, ARateThatCannotBeMeasuredIsSaidSo) {
    struct Case {
        const char* name;
        bool pty;  // a socat pseudo-terminal pair, else the cable's first port alone
        const char* says;
    };
    const Case cases[] = {
        {"send only", false, "Bytes per second: not measured: with a send port alone"},
        {"pseudo-terminals", true, "Bytes per second: cannot be measured on this line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DevSimCable> cable;
        std::unique_ptr<test::SocatPair> pair;
        std::vector<std::string> args = {"--bytes", "16", "--count", "20", "--baud", "9600"};
        if (c.pty) {
            pair = std::make_unique<test::SocatPair>();
            ASSERT_TRUE(pair->Ready());
            args.insert(args.end(), {"--send", pair->A(), "--receive", pair->B()});
        } else {
            cable = std::make_unique<DevSimCable>(std::vector<std::string>{});
            args.insert(args.end(), {"--send", cable->A()});
        }
        const CliRun text = RunCli(args);
        EXPECT_EQ(text.exit, 0) << text.err;
        EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("% of the line"), std::string::npos) << text.out;
        args.push_back("--json");
        const CliRun json = RunCli(args);
        EXPECT_NE(json.out.find("\"rateMeasured\": false, \"bytesPerSecond\": null, "
                                "\"percentOfLine\": null"),
                  std::string::npos)
            << json.out;
    }
}

// The receive port goes away during an endless run: the run ends with the receive error rather
// than waiting for bytes that cannot come, and the exit status says it failed.
TEST(LinktestCli, ALostReceivePortEndsTheRunAsAFailure) {
    DevSimCable cable({"--device", "--fault", "drop:300"});
    const CliRun run = RunCli({"--send", cable.A(), "--receive", cable.B(), "--bytes", "8",
                               "--count", "0", "--baud", "115200", "--json"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "kestrune linktest: Test Thread Receive Error\n");
    EXPECT_NE(run.out.find("\"receiveError\": true"), std::string::npos) << run.out;
}

TEST(LinktestCli, BadArgumentsAndPortsAreReported) {
    EXPECT_EQ(RunCli({"--bytes", "8"}).exit, 2);
    CliRun run = RunCli({"--send", "rfc2217://127.0.0.1:1", "--count", "1"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_EQ(run.err, "kestrune linktest: Cannot open the SEND Com Port\n");
    {
        // One side of the cable serves one client at a time.
        DevSimCable cable({});
        run = RunCli({"--send", cable.A(), "--receive", cable.A(), "--count", "1"});
        EXPECT_EQ(run.exit, 3);
        EXPECT_EQ(run.err, "kestrune linktest: Cannot open the RCVE Com Port\n");
    }
    // A cable takes no device options.
    test::ChildProcess devsim;
    ASSERT_TRUE(devsim.Start({KESTRUNE_DEVSIM, "--cable", "--family", "2"}));
    EXPECT_EQ(devsim.Wait(5000), 2);
}

}  // namespace
}  // namespace kestrune
