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
// The input and output rates the driver holds for an open tty, in bits per second; false
// when they cannot be read.
bool ReadLineRates(int fd, uint32_t& input, uint32_t& output);

}  // namespace kestrune
