/*
 * Answers --help and --version before a program starts its work, and words the error for an
 * argument the program does not take. IsOption decides between an unknown option and an unexpected
 * argument.
 */
#include "packaging/ProgramArguments.h"

#include <cctype>

#include "kestrune/Version.h"

namespace kestrune {

ProgramRequest EarlyRequest(int argc, const char* const* argv) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return ProgramRequest::Help;
        if (arg == "--version")
            return ProgramRequest::Version;
    }
    return ProgramRequest::Run;
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + kVersion;
}

bool IsOption(std::string_view argument) {
    // A digit after the dash makes "-5" a number, not an option, and a lone "-" is not one either.
    // The cast keeps isdigit defined for negative chars.
    return argument.size() > 1 && argument[0] == '-' &&
           !std::isdigit(static_cast<unsigned char>(argument[1]));
}

std::string ArgumentError(std::string_view program, std::string_view argument) {
    const std::string name(program);
    if (IsOption(argument))
        return name + ": unknown option \"" + std::string(argument) + "\" (see " + name +
               " --help)";
    return name + ": unexpected argument \"" + std::string(argument) + "\" (see " + name +
           " --help)";
}

}  // namespace kestrune
