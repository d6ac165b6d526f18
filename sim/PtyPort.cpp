/*
 * Wraps a POSIX pseudo-terminal as a serial port, using Linux inotify. Open makes the master and
 * slave, sets the slave raw, watches the slave's path and publishes it through a symbolic link.
 * SettingsNow then maps the slave's termios back to LineSettings. InUse counts other programs'
 * opens against their closes, and Reserve takes or drops an flock on the slave. The destructor
 * removes the link and closes the descriptors.
 */
#include "sim/PtyPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrune::sim {

namespace {

struct RateCode {
    speed_t code;
    uint32_t rate;
};

// Only these termios codes map back to a rate; SettingsNow refuses any other code.
constexpr RateCode kRates[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PtyPort> PtyPort::Open(const std::string& link, std::string& error) {
    std::unique_ptr<PtyPort> pty(new PtyPort);
    pty->master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can only be named and opened after grantpt and unlockpt succeed. On any failure,
    // returning null destroys pty, and its destructor closes whatever descriptors are open. link_
    // is still empty at that point, so no link is touched.
    if (pty->master_ < 0 || grantpt(pty->master_) != 0 || unlockpt(pty->master_) != 0) {
        error = SystemError("cannot create a pseudo-terminal");
        return nullptr;
    }
    const char* name = ptsname(pty->master_);
    if (!name) {
        error = SystemError("cannot name the pseudo-terminal");
        return nullptr;
    }
    pty->slavePath_ = name;
    // The simulator opens the slave before the watch exists, so InUse never counts this open.
    pty->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slave_ < 0) {
        error = SystemError("cannot open " + pty->slavePath_);
        return nullptr;
    }
    termios attributes{};
    if (tcgetattr(pty->slave_, &attributes) != 0) {
        error = SystemError("cannot read the terminal attributes of " + pty->slavePath_);
        return nullptr;
    }
    cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&attributes, B9600);
    cfsetospeed(&attributes, B9600);
    if (tcsetattr(pty->slave_, TCSANOW, &attributes) != 0) {
        error = SystemError("cannot set the terminal attributes of " + pty->slavePath_);
        return nullptr;
    }
    // Opens and closes of the slave by other programs, to know whether one holds it.
    pty->watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (pty->watch_ < 0 ||
        inotify_add_watch(pty->watch_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = SystemError("cannot watch " + pty->slavePath_);
        return nullptr;
    }
    int flags = fcntl(pty->master_, F_GETFL);
    // Non-blocking mode lets ReadMaster and WriteMaster return -1 at once instead of waiting.
    // posix_openpt was given no close-on-exec flag, so that flag is set here.
    fcntl(pty->master_, F_SETFL, flags | O_NONBLOCK);
    fcntl(pty->master_, F_SETFD, FD_CLOEXEC);

    struct stat existing {};
    // lstat looks at the link itself, so a stale link whose target is gone is still replaced
    // rather than refused.
    if (lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = link + " exists and is not a symbolic link; it is left alone";
            return nullptr;
        }
        if (::unlink(link.c_str()) != 0) {
            error = SystemError("cannot replace " + link);
            return nullptr;
        }
    }
    if (::symlink(pty->slavePath_.c_str(), link.c_str()) != 0) {
        error = SystemError("cannot make the link " + link);
        return nullptr;
    }
    pty->link_ = link;
    return pty;
}

PtyPort::~PtyPort() {
    if (!link_.empty()) {
        char target[4096];
        // readlink does not terminate its text, so the length n bounds it. The link is removed
        // only while it still names this slave; a link another program has repointed is left in
        // place.
        ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath_)
            ::unlink(link_.c_str());
    }
    if (watch_ >= 0)
        ::close(watch_);
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyPort::SettingsNow(LineSettings& out) const {
    termios attributes{};
    if (tcgetattr(slave_, &attributes) != 0)
        return false;
    LineSettings s;
    speed_t code = cfgetospeed(&attributes);
    s.baudRate = 0;
    for (const RateCode& r : kRates) {
        if (r.code == code)
            s.baudRate = r.rate;
    }
    if (s.baudRate == 0)
        return false;  // B0 (hang up) or a rate outside the table
    switch (attributes.c_cflag & CSIZE) {
        case CS5:
            s.dataBits = 5;
            break;
        case CS6:
            s.dataBits = 6;
            break;
        case CS7:
            s.dataBits = 7;
            break;
        default:
            s.dataBits = 8;
            break;
    }
    if (!(attributes.c_cflag & PARENB)) {
        s.parity = Parity::None;
    } else {
#ifdef CMSPAR
        if (attributes.c_cflag & CMSPAR) {
            // With CMSPAR the parity bit is fixed: PARODD selects mark, and its absence selects
            // space.
            s.parity = (attributes.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
        } else
#endif
        {
            s.parity = (attributes.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
        }
    }
    s.stopBits = (attributes.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    out = s;
    return true;
}

bool PtyPort::InUse() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // The watch descriptor is non-blocking, so the loop drains every queued event and ends when
    // read returns -1.
    while ((n = ::read(watch_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                ++users_;
            if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && users_ > 0)
                --users_;
            // Each record is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return users_ > 0;
}

void PtyPort::Reserve(bool on) {
    // LOCK_NB makes the call fail at once if someone else holds the lock. reserved_ changes only
    // on success, so a failed request is tried again on the next call with the same on.
    if (on != reserved_ && ::flock(slave_, on ? LOCK_EX | LOCK_NB : LOCK_UN) == 0)
        reserved_ = on;
}

long PtyPort::ReadMaster(uint8_t* buffer, size_t capacity) {
    return static_cast<long>(::read(master_, buffer, capacity));
}

long PtyPort::WriteMaster(const char* data, size_t count) {
    return static_cast<long>(::write(master_, data, count));
}

}  // namespace kestrune::sim
