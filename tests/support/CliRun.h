#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace kestrune::test {

// What a command of the tool printed and returned.
struct Outcome {
    int exit;
    std::string out;
    std::string err;
};

// Standard input of a command run by a test: never a terminal.
struct CliInput {
    std::string text;  // what standard input holds
    // The password table the Admin level is checked against; null: the utility's own.
    const PasswordSettings* passwords = nullptr;
};

// Runs a command as "kestrune NAME ARGS..." would, in this process.
inline Outcome RunCli(const cli::Command& command, std::vector<std::string> args,
                      const CliInput& input = {}) {
    std::ostringstream out, err;
    std::istringstream in(input.text);
    cli::CommandContext context{out, err};
    context.in = &in;
    context.passwords = input.passwords;
    const int exit = command.run(args, context);
    return {exit, out.str(), err.str()};
}

}  // namespace kestrune::test
