#pragma once

#include <optional>

namespace kestrune {

// The start of a windowed program, before its window exists.

// Answers --help (the usage text on standard output) and --version: the exit status then;
// nothing when the program is to run.
std::optional<int> AnswerEarlyRequest(int argc, char* argv[], const char* program,
                                      const char* usage);

// After QApplication has taken its own options out of the command line: an argument the program
// does not take (any argument when it takes none, an option when it takes names and numbers) is
// said on standard error, and the exit status is 2; nothing when all may stay.
std::optional<int> RefuseArguments(int argc, char* argv[], const char* program,
                                   bool takesArguments);

// Names the application for its profile and the platform: the organisation and the
// application name the profile is kept under.
void NameApplication(const char* application);

}  // namespace kestrune
