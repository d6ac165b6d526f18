#include "link/transport/Sockets.h"
#include "link/transport/WakePipe.h"

namespace kestrune {

namespace {

// A listening loopback socket, connected to and accepted from: the two ends of the pair.
bool LoopbackPair(SocketHandle& readEnd, SocketHandle& writeEnd) {
    const SocketHandle listener = net::OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    net::AddressLength length = sizeof address;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    SocketHandle writer = kNoSocket;
    SocketHandle reader = kNoSocket;
    if (ok) {
        writer = net::OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ok = writer != kNoSocket;
    }
    if (ok && ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ok = net::ConnectPending(net::LastError());
    if (ok) {
        // The connection is on the loopback interface: it is there within the time-out or
        // not at all.
        pollfd p{listener, POLLIN, 0};
        ok = net::Poll(&p, 1, 5000) == 1;
    }
    if (ok) {
        reader = net::AcceptConnection(listener);
        ok = reader != kNoSocket;
    }
    if (ok) {
        pollfd p{writer, POLLOUT, 0};
        ok = net::Poll(&p, 1, 5000) == 1 && net::ConnectResult(writer) == 0;
    }
    net::CloseSocket(listener);
    if (!ok) {
        net::CloseSocket(writer);
        net::CloseSocket(reader);
        return false;
    }
    net::SetNoDelay(writer);
    readEnd = reader;
    writeEnd = writer;
    return true;
}

}  // namespace

WakePipe::WakePipe() {
    LoopbackPair(readFd_, writeFd_);
}

WakePipe::~WakePipe() {
    net::CloseSocket(readFd_);
    net::CloseSocket(writeFd_);
}

void WakePipe::Signal() {
    if (writeFd_ == kNoSocket)
        return;
    // A full socket buffer is already readable at the other end.
    const char b = 1;
    net::Send(writeFd_, &b, 1);
}

void WakePipe::Drain() {
    if (readFd_ == kNoSocket)
        return;
    char buf[64];
    while (net::Receive(readFd_, buf, sizeof buf) > 0) {
    }
}

}  // namespace kestrune
