// Throughput of the pattern test: kestrune linktest over kestrune-devsim --cable at 115200 baud
// (a line paced at its character time) and over a socat pseudo-terminal pair (the OS serial
// path; a pseudo-terminal has no rate of its own, the sender keeps to the configured one).
// Prints bytes per second achieved against the line's byte rate; the goal is at least 95 % with
// no error. Usage: linktest_bench [PATTERNS] (default 200 patterns of each size).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/SocatPair.h"

namespace {

using kestrune::test::ChildProcess;

// The number after "key": in the JSON line of kestrune linktest.
double Field(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    return at == std::string::npos ? -1 : std::atof(json.c_str() + at + tag.size());
}

bool Measure(const char* path, const std::string& send, const std::string& receive, int bytes,
             int patterns) {
    ChildProcess cli;
    if (!cli.Start({KESTRUNE_CLI, "linktest", "--send", send, "--receive", receive, "--bytes",
                    std::to_string(bytes), "--count", std::to_string(patterns), "--baud", "115200",
                    "--json"})) {
        std::printf("%-22s cannot start kestrune\n", path);
        return false;
    }
    const std::string json = cli.ReadLine(120000);
    const int status = cli.Wait(5000);
    const double percent = Field(json, "percentOfLine");
    const bool ok = status == 0 && Field(json, "errors") == 0 && percent >= 95.0;
    std::printf(
        "%-22s %3d-byte patterns x %d: %8.1f bytes/s of %.1f = %5.1f %%, %g sent, %g "
        "received, %g errors  %s\n",
        path, bytes, patterns, Field(json, "bytesPerSecond"), Field(json, "lineBytesPerSecond"),
        percent, Field(json, "sent"), Field(json, "received"), Field(json, "errors"),
        ok ? "ok" : "BELOW GOAL");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int patterns = argc > 1 ? std::atoi(argv[1]) : 200;
    bool ok = true;
    {
        ChildProcess devsim;
        if (!devsim.Start({KESTRUNE_DEVSIM, "--cable"})) {
            std::printf("cannot start kestrune-devsim\n");
            return 1;
        }
        std::vector<std::string> urls;
        for (int i = 0; i < 2; ++i) {
            const std::string line = devsim.ReadLine(5000);
            urls.push_back(line.substr(line.rfind(' ') + 1));
        }
        for (int bytes : {256, 16})
            ok = Measure("devsim --cable", urls[0], urls[1], bytes, patterns) && ok;
        devsim.Stop();
    }
    {
        kestrune::test::SocatPair pair;
        if (!pair.Ready()) {
            std::printf("cannot start socat\n");
            return 1;
        }
        for (int bytes : {256, 16})
            ok = Measure("socat pty pair", pair.A(), pair.B(), bytes, patterns) && ok;
    }
    return ok ? 0 : 1;
}
