#pragma once

#include <string>

namespace kestrune {

// The program's own terminal: whether a standard stream is one, and typing a secret on it.
enum class StandardStream { Input, Output, Error };

// True when the stream is a terminal (not a file, a pipe or nothing).
bool IsTerminal(StandardStream stream);

// Reads one line from standard input with the terminal's echo off, so that what is typed (a
// password) is not shown; the echo comes back afterwards. On input that is not a terminal it
// reads the line as it is. The line end is not kept. False at the end of the input.
bool ReadHiddenLine(std::string& line);

}  // namespace kestrune
