#pragma once

#include <cstdint>

namespace kestrune {

// Line rates beyond the termios speed table, through the kernel's termios2 interface. These
// live in a file of their own because the kernel's termios headers clash with <termios.h>.

// True when the platform can set a rate that has no Bnnn constant.
bool ArbitraryLineRateSupported();
// Sets input and output rate of an open tty to rate bits per second, keeping every other
// setting. On failure returns false with errno set.
bool SetArbitraryLineRate(int fd, uint32_t rate);
// The output rate the driver holds for an open tty, in bits per second; 0 when unknown.
uint32_t ReadLineRate(int fd);

}  // namespace kestrune
