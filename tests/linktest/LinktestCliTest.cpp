// kestrune linktest against the real kestrune-devsim --cable, one simulator per case.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/LinktestCommand.h"
#include "tests/support/ChildProcess.h"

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

class DevSimCable {
public:
    explicit DevSimCable(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {KESTRUNE_DEVSIM, "--cable"};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_TRUE(process_.Start(argv));
        const std::string prefix = "listening on ";
        for (std::string* url : {&a_, &b_}) {
            const std::string line = process_.ReadLine(5000);
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
            if (line.rfind(prefix, 0) == 0)
                *url = line.substr(prefix.size());
        }
        EXPECT_EQ(process_.ReadLine(5000), "cable " + a_ + " <-> " + b_);
    }
    ~DevSimCable() { EXPECT_EQ(process_.Stop(), 0); }
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

private:
    test::ChildProcess process_;
    std::string a_, b_;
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
