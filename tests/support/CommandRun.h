#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace kestrune::test {

// What a command of the kestrune tool did: its exit status and what it printed.
struct Outcome {
    int exit;
    std::string out;
    std::string err;
};

// Runs a command of the kestrune tool in the test's own process.
inline Outcome Execute(const cli::Command& command, std::vector<std::string> args) {
    std::ostringstream out, err;
    cli::CommandContext context{out, err};
    const int exit = command.run(args, context);
    return {exit, out.str(), err.str()};
}

}  // namespace kestrune::test
