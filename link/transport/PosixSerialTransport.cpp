#include "link/transport/PosixSerialTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include "link/transport/PosixLineRate.h"

namespace kestrune {

namespace {

struct RateCode {
    uint32_t rate;
    speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
};

bool StandardRate(uint32_t rate, speed_t& code) {
    for (const auto& r : kRates) {
        if (r.rate == rate) {
            code = r.code;
            return true;
        }
    }
    return false;
}

std::string ErrorText(int err) {
    return std::strerror(err);
}

OpenError OpenErrorFor(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenError::NotFound;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenError::Busy;
        case EACCES:
        case EPERM:
            return OpenError::Denied;
        default:
            return OpenError::Refused;
    }
}

// Errors with which a line without the control (a pseudo-terminal has neither break nor modem
// lines) turns the request down; the request then counts as done.
bool ControlNotSupported(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP;
}

// True for errors that mean the device itself is gone.
bool LineGone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

// A pseudo-terminal carries bytes, not characters: its driver keeps the rate and stop bits it
// is given but always reports eight data bits and no parity.
bool IsPseudoTerminal(int fd) {
#if defined(__linux__)
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;  // the Unix98 pty slave majors
#else
    const char* name = ::ttyname(fd);
    return name &&
           (std::strncmp(name, "/dev/pts/", 9) == 0 || std::strncmp(name, "/dev/ttys", 9) == 0 ||
            std::strncmp(name, "/dev/ttyp", 9) == 0);
#endif
}

int RetryingIoctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

OpenOutcome PosixSerialTransport::Open(const std::string& portName, const std::string& path) {
    OpenOutcome out;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        out.error = OpenErrorFor(err);
        out.detail = path + ": " + ErrorText(err);
        if (out.error == OpenError::Denied)
            out.detail +=
                " (a user must be in the \"dialout\" group to open a serial port: "
                "sudo adduser $USER dialout, then log in again)";
        return out;
    }
    auto fail = [&](OpenError e, const std::string& what) {
        ::close(fd);
        out.error = e;
        out.detail = path + ": " + what;
        return std::move(out);
    };
    if (!::isatty(fd))
        return fail(OpenError::Refused, "not a serial line");
    // The lock is what keeps out a second opener running as root. Our exclusive flag is set
    // only once the lock is ours, so a refused attempt leaves the holder's port as it was.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK)
            return fail(OpenError::Busy, "in use by another program");
        return fail(OpenErrorFor(err), ErrorText(err));
    }
#ifdef TIOCGEXCL
    // Another program may hold the port through TIOCEXCL alone (no lock); root gets past
    // that flag at open(), so look at it.
    int exclusive = 0;
    if (RetryingIoctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        return fail(OpenError::Busy, "in use by another program");
#endif
    if (RetryingIoctl(fd, TIOCEXCL, nullptr) != 0) {
        int err = errno;
        return fail(OpenErrorFor(err), ErrorText(err));
    }

    std::unique_ptr<PosixSerialTransport> t(
        new PosixSerialTransport(portName, fd, IsPseudoTerminal(fd)));
    if (!t->wake_.Valid()) {
        t->Close();
        out.error = OpenError::Refused;
        out.detail = path + ": " + ErrorText(EMFILE);
        return out;
    }
    if (!t->Configure(LineSettings{})) {
        int err = errno;
        t->Close();
        out.error = OpenError::Refused;
        out.detail = path + ": line settings refused (" + ErrorText(err) + ")";
        return out;
    }
    ::tcflush(fd, TCIOFLUSH);
    out.transport = std::move(t);
    return out;
}

PosixSerialTransport::PosixSerialTransport(std::string name, int fd, bool pseudoTerminal)
    : name_(std::move(name)), fd_(fd), pseudoTerminal_(pseudoTerminal) {}

PosixSerialTransport::~PosixSerialTransport() {
    Close();
}

void PosixSerialTransport::Close() {
    open_.store(false);
    wake_.Signal();
    std::unique_lock lock(life_);
    if (fd_ < 0)
        return;
    // Input nobody will read is dropped; output already handed over is still sent.
    ::tcflush(fd_, TCIFLUSH);
    // The exclusive flag lives on the tty, not on our descriptor: clear it so that the port
    // does not stay locked while another descriptor (another program's) keeps it alive.
    RetryingIoctl(fd_, TIOCNXCL, nullptr);
    ::close(fd_);
    fd_ = -1;
    std::lock_guard rx(rxMutex_);
    rx_.clear();
    rxHead_ = 0;
}

void PosixSerialTransport::Fail(int err) {
    (void)err;
    failed_.store(true);
}

bool PosixSerialTransport::Configure(const LineSettings& s) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (s.dataBits < 5 || s.dataBits > 8 || s.baudRate == 0) {
        errno = EINVAL;
        return false;
    }
#ifndef CMSPAR
    if (s.parity == Parity::Mark || s.parity == Parity::Space) {
        errno = EINVAL;
        return false;
    }
#endif
    speed_t code = B38400;
    bool standard = StandardRate(s.baudRate, code);
    if (!standard && !ArbitraryLineRateSupported()) {
        errno = EINVAL;
        return false;
    }

    std::lock_guard lock(settingsMutex_);
    struct termios t {};
    if (::tcgetattr(fd_, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    t.c_iflag |= IGNBRK;
    t.c_cflag |= CLOCAL | CREAD;
#ifdef CRTSCTS
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.dataBits - 5];
    switch (s.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            t.c_cflag |= PARENB;
            break;
#ifdef CMSPAR
        case Parity::Mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
#else
        default:
            break;
#endif
    }
    if (s.stopBits == StopBits::Two)
        t.c_cflag |= CSTOPB;
#ifdef CIBAUD
    // A separate input rate left from an earlier arbitrary rate would survive cfsetispeed();
    // with these bits clear the input runs at the output rate.
    t.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0)
        return false;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        if (LineGone(errno))
            Fail(errno);
        return false;
    }
    if (!standard && !SetArbitraryLineRate(fd_, s.baudRate))
        return false;

    // tcsetattr succeeds when any part of the request was taken; a driver that cannot do a
    // format (five data bits, mark parity) drops it silently. Read back and compare.
    struct termios got {};
    if (::tcgetattr(fd_, &got) != 0)
        return false;
    tcflag_t mask = PARODD | CSTOPB;
    if (!pseudoTerminal_)
        mask |= CSIZE | PARENB;
#ifdef CMSPAR
    mask |= CMSPAR;
#endif
    bool same = (got.c_cflag & mask) == (t.c_cflag & mask);
    if (standard)
        same = same && ::cfgetospeed(&got) == code;
    if (!same) {
        errno = EINVAL;
        return false;
    }
    settings_ = s;
    return true;
}

LineSettings PosixSerialTransport::Settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

int PosixSerialTransport::WriteStallLimitMs() const {
    LineSettings s = Settings();
    uint64_t charUs = uint64_t{BitsPerCharacter(s)} * 1000000u / std::max<uint32_t>(s.baudRate, 1);
    uint64_t ms = 3000 + charUs * 8192 / 1000;
    return static_cast<int>(std::min<uint64_t>(ms, 600000));
}

bool PosixSerialTransport::Write(const uint8_t* data, size_t count) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (count == 0)
        return true;
    std::lock_guard lock(writeMutex_);
    const int stallMs = WriteStallLimitMs();
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (LineGone(errno))
                Fail(errno);
            return false;
        }
        // The driver's buffer is full: wait until it takes more, the line goes away, the
        // port is closed or nothing moves for too long.
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_.PollFd(), POLLIN, 0}};
        int r = ::poll(fds, 2, stallMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (fds[1].revents & POLLIN) || !open_.load())
            return false;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            Fail(EIO);
            return false;
        }
    }
    return true;
}

void PosixSerialTransport::DrainLocked() {
    if (rxHead_ == rx_.size()) {
        rx_.clear();
        rxHead_ = 0;
    }
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            rx_.insert(rx_.end(), chunk, chunk + n);
            if (static_cast<size_t>(n) < sizeof chunk)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && LineGone(errno))
            Fail(errno);
        return;
    }
}

bool PosixSerialTransport::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    std::shared_lock life(life_);
    if (!open_.load())
        return false;
    std::lock_guard lock(rxMutex_);
    size_t fromQueue = std::min(capacity, rx_.size() - rxHead_);
    if (fromQueue > 0) {
        std::memcpy(buffer, rx_.data() + rxHead_, fromQueue);
        rxHead_ += fromQueue;
        count = fromQueue;
    }
    if (count < capacity && !failed_.load()) {
        ssize_t n;
        do {
            n = ::read(fd_, buffer + count, capacity - count);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            count += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (LineGone(errno))
                Fail(errno);
            else
                return count > 0;
        } else if (n == 0) {
            // A tty in raw mode reads 0 bytes both when nothing is queued and after a
            // hang-up (a USB adapter pulled out); only poll tells them apart.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                Fail(EIO);
        }
    }
    // Bytes that arrived before the line went away are still handed out; after that the
    // failure shows.
    return count > 0 || !failed_.load();
}

size_t PosixSerialTransport::QueuedInput() {
    std::shared_lock life(life_);
    if (!open_.load())
        return 0;
    std::lock_guard lock(rxMutex_);
    size_t queued = rx_.size() - rxHead_;
    int inDriver = 0;
    if (!failed_.load() && RetryingIoctl(fd_, FIONREAD, &inDriver) == 0 && inDriver > 0)
        queued += static_cast<size_t>(inDriver);
    return queued;
}

size_t PosixSerialTransport::WaitForInput(size_t count, uint32_t timeoutMs) {
    Deadline deadline(timeoutMs);
    std::shared_lock life(life_);
    size_t queued = 0;
    for (;;) {
        if (!open_.load())
            return 0;
        {
            std::lock_guard lock(rxMutex_);
            if (!failed_.load())
                DrainLocked();
            queued = rx_.size() - rxHead_;
        }
        if (queued >= count || failed_.load())
            return queued;
        int left = deadline.RemainingMs();
        if (left == 0)
            return queued;
        // The driver is empty now (we just drained it), so this sleeps until the next byte
        // arrives, the line goes away, the port is closed or the time is up.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.PollFd(), POLLIN, 0}};
        int r = ::poll(fds, 2, left);
        if (r < 0 && errno != EINTR)
            return queued;
        if (r > 0 && (fds[1].revents & POLLIN))
            return open_.load() ? queued : 0;
        if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            std::lock_guard lock(rxMutex_);
            DrainLocked();
            Fail(EIO);
            return rx_.size() - rxHead_;
        }
    }
}

void PosixSerialTransport::Purge(bool transmit, bool receive) {
    std::shared_lock life(life_);
    if (!open_.load() || (!transmit && !receive))
        return;
    int which = transmit && receive ? TCIOFLUSH : (transmit ? TCOFLUSH : TCIFLUSH);
    if (receive) {
        std::lock_guard lock(rxMutex_);
        ::tcflush(fd_, which);
        rx_.clear();
        rxHead_ = 0;
    } else {
        ::tcflush(fd_, which);
    }
}

bool PosixSerialTransport::SetBreak(bool on) {
    return ControlLine(on ? TIOCSBRK : TIOCCBRK, nullptr);
}

bool PosixSerialTransport::ControlLine(unsigned long request, void* arg) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (RetryingIoctl(fd_, request, arg) == 0)
        return true;
    int err = errno;
    if (ControlNotSupported(err))
        return true;
    if (LineGone(err))
        Fail(err);
    return false;
}

bool PosixSerialTransport::SetDtr(bool on) {
    int bit = TIOCM_DTR;
    return ControlLine(on ? TIOCMBIS : TIOCMBIC, &bit);
}

bool PosixSerialTransport::SetRts(bool on) {
    int bit = TIOCM_RTS;
    return ControlLine(on ? TIOCMBIS : TIOCMBIC, &bit);
}

}  // namespace kestrune
