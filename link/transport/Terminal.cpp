/*
 * Tells whether a standard stream is a terminal and reads one line from standard input with echo
 * turned off. It uses the console mode on Windows and termios on POSIX. In both cases the saved
 * mode is put back after the read, whether the read succeeded or not. When input is not a
 * terminal, or its mode cannot be read, the line is read plainly.
 */
#include "link/transport/Terminal.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace kestrune {

namespace {

// Returns false at the end of input or when the read fails. A trailing carriage return is dropped,
// so a line ended by CR LF gives the same text as one ended by LF.
bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace

#ifdef _WIN32

bool IsTerminal(StandardStream stream) {
    const int fd = stream == StandardStream::Input    ? _fileno(stdin)
                   : stream == StandardStream::Output ? _fileno(stdout)
                                                      : _fileno(stderr);
    return _isatty(fd) != 0;
}

bool ReadHiddenLine(std::string& line) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // Echo is turned off only when the current mode could be read, because only then is there a
    // mode to put back.
    const bool console = IsTerminal(StandardStream::Input) && GetConsoleMode(input, &saved);
    if (console)
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const bool read = ReadLine(line);
    if (console)
        SetConsoleMode(input, saved);
    return read;
}

#else

bool IsTerminal(StandardStream stream) {
    const int fd = stream == StandardStream::Input    ? STDIN_FILENO
                   : stream == StandardStream::Output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
    return ::isatty(fd) != 0;
}

bool ReadHiddenLine(std::string& line) {
    termios saved{};
    const bool terminal =
        IsTerminal(StandardStream::Input) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared; line editing stays as it was, so the typed line still ends with
        // Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool read = ReadLine(line);
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return read;
}

#endif

}  // namespace kestrune
