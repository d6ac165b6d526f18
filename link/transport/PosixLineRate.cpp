/*
 * Sets and reads a tty's line rates beyond the Bnnn table. On Linux both go through TCGETS2 and
 * TCSETS2 with termios2, which carries each rate as a plain number. Elsewhere setting fails with
 * EINVAL, and reading falls back to cfgetispeed and cfgetospeed.
 */
#include "link/transport/PosixLineRate.h"

#include <cerrno>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace kestrune {

#if defined(__linux__)

bool ArbitraryLineRateSupported() {
    return true;
}

bool SetArbitraryLineRate(int fd, uint32_t rate) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Clearing the output and input speed fields and putting BOTHER in both makes the driver take
    // c_ispeed and c_ospeed as bit rates.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool ReadLineRates(int fd, uint32_t& input, uint32_t& output) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    input = t.c_ispeed;
    output = t.c_ospeed;
    return true;
}

#else

bool ArbitraryLineRateSupported() {
    return false;
}

bool SetArbitraryLineRate(int, uint32_t) {
    errno = EINVAL;
    return false;
}

bool ReadLineRates(int fd, uint32_t& input, uint32_t& output) {
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    // Where speed_t holds the rate itself (the BSDs and macOS), these are the rates.
    input = static_cast<uint32_t>(::cfgetispeed(&t));
    output = static_cast<uint32_t>(::cfgetospeed(&t));
    return true;
}

#endif

}  // namespace kestrune
