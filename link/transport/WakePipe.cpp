/*
 * Wraps a nonblocking, close-on-exec pipe. Both ends stay unset unless creating the pipe and
 * setting its flags succeed. Signal writes one byte, Drain reads until the pipe is empty, and the
 * destructor closes whichever ends are open.
 */
#include "link/transport/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace {

// Fetches both flag words before changing either. Any failing fcntl makes the result false, and
// the constructor then closes both ends.
bool SetFlags(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    int fd_fl = ::fcntl(fd, F_GETFD);
    return fl >= 0 && fd_fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, fd_fl | FD_CLOEXEC) == 0;
}

}  // namespace

WakePipe::WakePipe() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    if (!SetFlags(fds[0]) || !SetFlags(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

WakePipe::~WakePipe() {
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

void WakePipe::Signal() {
    if (writeFd_ < 0)
        return;
    // A full pipe (EAGAIN) is already readable.
    const char b = 1;
    ssize_t n;
    do {
        n = ::write(writeFd_, &b, 1);
    } while (n < 0 && errno == EINTR);
}

void WakePipe::Drain() {
    if (readFd_ < 0)
        return;
    char buf[64];
    // The read end is nonblocking, so once the pipe is empty the read fails with EAGAIN and the
    // loop ends instead of blocking.
    while (::read(readFd_, buf, sizeof buf) > 0) {
    }
}

}  // namespace kestrune
