/*
 * POSIX versions of the socket helpers. Every socket opened here is made non-blocking and
 * close-on-exec, and OpenSocket and Send also keep a broken connection from raising SIGPIPE.
 * Errors are plain errno values that the small predicates below classify, and Startup has nothing
 * to prepare.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/transport/Sockets.h"

namespace kestrune::net {

namespace {

// Both flag sets are read before either is changed. It returns false as soon as one fcntl fails,
// and then the socket may have been left half-changed.
bool MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    const int fdFlags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && fdFlags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

// Where MSG_NOSIGNAL is missing, the SO_NOSIGPIPE option that OpenSocket sets keeps a send to a
// closed peer from raising SIGPIPE.
int Flags() {
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    return MSG_DONTWAIT;
#endif
}

}  // namespace

bool Startup(std::string&) {
    return true;
}

SocketHandle OpenSocket(int family, int type, int protocol) {
    const int fd = ::socket(family, type, protocol);
    if (fd < 0)
        return kNoSocket;
    if (!MakeNonBlocking(fd)) {
        // errno is saved around close() so that LastError() still reports why the flags could not
        // be set, not the result of close.
        const int err = errno;
        ::close(fd);
        errno = err;
        return kNoSocket;
    }
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return fd;
}

SocketHandle AcceptConnection(SocketHandle listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return kNoSocket;
    MakeNonBlocking(fd);
    return fd;
}

void CloseSocket(SocketHandle socket) {
    if (socket >= 0)
        ::close(socket);
}

int LastError() {
    return errno;
}

int ConnectResult(SocketHandle socket) {
    int err = 0;
    socklen_t len = sizeof err;
    // When getsockopt itself fails, its own errno is reported as the connect error. Otherwise
    // SO_ERROR is 0 for a connection that succeeded.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool ConnectPending(int error) {
    return error == EINPROGRESS;
}

bool Interrupted(int error) {
    return error == EINTR;
}

int TimedOutError() {
    return ETIMEDOUT;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

long Send(SocketHandle socket, const void* data, size_t count) {
    return static_cast<long>(::send(socket, data, count, Flags()));
}

long Receive(SocketHandle socket, void* buffer, size_t capacity) {
    return static_cast<long>(::recv(socket, buffer, capacity, MSG_DONTWAIT));
}

void SetNoDelay(SocketHandle socket) {
    int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Poll(pollfd* fds, size_t count, int timeoutMs) {
    // poll() itself skips negative descriptors.
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}

// A negative timeout waits without limit. For example, 1500 us becomes a ppoll wait of 0 s plus
// 1,500,000 ns. Without ppoll it is rounded up to 2 ms, so a short nonzero wait never turns into a
// zero-time poll.
int PollMicroseconds(pollfd* fds, size_t count, long long timeoutUs) {
#ifdef __linux__
    if (timeoutUs < 0)
        return ::ppoll(fds, static_cast<nfds_t>(count), nullptr, nullptr);
    const timespec wait{static_cast<time_t>(timeoutUs / 1'000'000),
                        static_cast<long>(timeoutUs % 1'000'000) * 1000};
    return ::ppoll(fds, static_cast<nfds_t>(count), &wait, nullptr);
#else
    return Poll(fds, count, timeoutUs < 0 ? -1 : static_cast<int>((timeoutUs + 999) / 1000));
#endif
}

}  // namespace kestrune::net
