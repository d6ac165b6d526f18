#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrune::cli {

// Exit codes shared by every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the device answered badly or not at all
    kExitUsage = 2,   // bad command line
    kExitNoPort = 3,  // the port could not be opened or listed
};

struct CommandContext {
    std::ostream& out;
    std::ostream& err;
};

// One command of the tool: "kestrune <name> [options]". args holds what follows the name.
struct Command {
    const char* name;
    const char* summary;  // one line for the command list
    const char* help;     // full usage text, shown by --help
    int (*run)(const std::vector<std::string>& args, CommandContext& context);
};

}  // namespace kestrune::cli
