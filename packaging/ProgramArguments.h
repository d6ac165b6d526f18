#pragma once

#include <string>
#include <string_view>

// What every program of the service tools answers before it starts its work: --help and
// --version. Qt-free, so the windowed programs can answer before they open a window.
namespace kestrune {

enum class ProgramRequest { Run, Help, Version };

// --help (or -h) or --version anywhere on the command line; the first one found wins.
ProgramRequest EarlyRequest(int argc, const char* const* argv);

// The line --version prints: the program's name and the tools' version.
std::string VersionLine(std::string_view program);

// The error for an argument a windowed program does not take (exit status 2): an unknown
// option, or any argument at all when the program takes none.
std::string ArgumentError(std::string_view program, std::string_view argument);

// True for an argument that looks like an option ("-x", "--xyz"), not a name or a number.
bool IsOption(std::string_view argument);

}  // namespace kestrune
