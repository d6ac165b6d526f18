// kestrune: the service tools' command-line front end. Each command group lives in its own
// file and joins the table below.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/DetectCommand.h"
#include "cli/FlashCommand.h"
#include "cli/InfoCommand.h"
#include "cli/IoCalCommand.h"
#include "cli/LinktestCommand.h"
#include "cli/ModbusCommand.h"
#include "cli/PicCommand.h"
#include "cli/PingCommand.h"
#include "cli/PortsCommand.h"
#include "cli/RadioCommand.h"
#include "cli/RadioConfigCommands.h"
#include "cli/ScanCommand.h"
#include "link/transport/Terminal.h"
#include "packaging/ProgramArguments.h"

namespace {

using kestrune::cli::Command;

// Each entry points at what its command's function returns. The usage text lists commands in this
// order, and Find returns the first entry whose name matches.
const Command* const kCommands[] = {
    &kestrune::cli::PortsCommand(),    &kestrune::cli::PingCommand(),
    &kestrune::cli::DetectCommand(),   &kestrune::cli::FlashCommand(),
    &kestrune::cli::ModbusCommand(),   &kestrune::cli::InfoCommand(),
    &kestrune::cli::RadioCommand(),    &kestrune::cli::ConfigCommand(),
    &kestrune::cli::ScanCommand(),     &kestrune::cli::IoCalCommand(),
    &kestrune::cli::LinktestCommand(), &kestrune::cli::PicCommand(),
};

void PrintUsage(std::ostream& out) {
    out << "Usage: kestrune COMMAND [options]\n"
           "  or:  kestrune COMMAND --help\n"
           "  or:  kestrune --version\n"
           "\n"
           "Service work on Kestrune wireless devices over their serial maintenance port.\n"
           "\n"
           "Commands:\n";
    for (const Command* command : kCommands) {
        std::string name = command->name;
        // Names shorter than 10 characters are padded to 10 so the summaries line up: "ports" gets
        // 5 spaces. A longer name is kept whole and pushes its summary right.
        name.resize(std::max<size_t>(name.size(), 10), ' ');
        out << "  " << name << "  " << command->summary << "\n";
    }
    // "version" has no table entry; main handles it directly.
    out << "  version     the tools' version\n"
           "\n"
           "Port names: COM3 (/dev/ttyS2), ttyUSB0 (/dev/ttyUSB0), an absolute path, or\n"
           "rfc2217://host:port for a network serial port. On Linux a user must be in the\n"
           "\"dialout\" group to open a serial port. Exit status 0 means success; a failure\n"
           "prints the reason (1 the device or a file failed or a value was refused, 2 a bad\n"
           "command line, 3 a port that cannot be opened, 4 the administrator password was\n"
           "needed and not given). With --json a command prints one JSON document; kestrune(1)\n"
           "describes every key.\n";
}

// Linear search with an exact, case-sensitive match. Returns null when no name matches.
const Command* Find(const std::string& name) {
    for (const Command* command : kCommands) {
        if (name == command->name)
            return command;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is dropped.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage(std::cerr);
        return kestrune::cli::kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // "kestrune help NAME" prints that command's help. A missing or unknown NAME falls back to
        // the general usage, still with success.
        if (args.size() > 1) {
            if (const Command* command = Find(args[1])) {
                std::cout << command->help;
                return kestrune::cli::kExitOk;
            }
        }
        PrintUsage(std::cout);
        return kestrune::cli::kExitOk;
    }
    if (args[0] == "--version" || args[0] == "version") {
        std::cout << kestrune::VersionLine("kestrune") << "\n";
        return kestrune::cli::kExitOk;
    }
    // Only the first argument can name a command.
    const Command* command = Find(args[0]);
    if (!command) {
        std::cerr << "kestrune: unknown command \"" << args[0] << "\"\n\n";
        PrintUsage(std::cerr);
        return kestrune::cli::kExitUsage;
    }
    // From here on, args holds only the command's own arguments.
    args.erase(args.begin());
    // A --help or -h anywhere wins over running the command, even one given as an option's value,
    // and it exits with success.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << command->help;
            return kestrune::cli::kExitOk;
        }
    }
    kestrune::cli::CommandContext context{std::cout, std::cerr};
    context.in = &std::cin;
    // Both terminal checks are made once, here, before the command runs.
    context.inIsTerminal = kestrune::IsTerminal(kestrune::StandardStream::Input);
    context.errIsTerminal = kestrune::IsTerminal(kestrune::StandardStream::Error);
    const int status = command->run(args, context);
    // The command said what was wrong with its line; its help says what it takes.
    if (status == kestrune::cli::kExitUsage)
        std::cerr << "See \"kestrune " << command->name << " --help\".\n";
    // The command's status becomes the process exit status unchanged.
    return status;
}
