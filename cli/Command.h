#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kestrune {
struct PasswordSettings;
}

namespace kestrune::cli {

// Exit codes shared by every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the device answered badly or not at all
    kExitUsage = 2,   // bad command line
    kExitNoPort = 3,  // the port could not be opened or listed
    kExitDenied = 4,  // the administrator password was needed and not given
};

// What a command works with besides its arguments: the program's standard streams, and
// whether they are terminals (questions and passwords are asked only on a terminal; progress
// bars are drawn only there).
struct CommandContext {
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // standard input; null: none
    bool inIsTerminal = false;
    bool errIsTerminal = false;
    // Where the administrator password is checked; null: the utility's own password table.
    // Tests give a table of their own.
    const PasswordSettings* passwords = nullptr;
};

// One command of the tool: "kestrune <name> [options]". args holds what follows the name.
struct Command {
    const char* name;
    const char* summary;  // one line for the command list
    const char* help;     // full usage text, shown by --help
    int (*run)(const std::vector<std::string>& args, CommandContext& context);
};

}  // namespace kestrune::cli
