/*
 * Wraps Winsock behind the platform-neutral calls of the net namespace. Sockets are created
 * non-blocking and not inherited, errors are WSA codes that LastError, WouldBlock and ErrorText
 * interpret, and Poll adapts pollfd arrays to WSAPoll. OpenSocket calls Startup before each
 * socket, so callers need no start-up step of their own.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "link/transport/Sockets.h"

namespace kestrune::net {

namespace {

// Built once, as a function-local static in Startup, so WSAStartup runs a single time and its
// result is kept; a failed start is reported again on every later call rather than retried.
struct Winsock {
    int startError = 0;
    Winsock() {
        WSADATA data;
        startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    // Winsock stays started for the life of the process: sockets may still be closed by
    // static objects' destructors.
};

bool MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0)
        return false;
    // Not inherited by child programs.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return true;
}

// send and recv take an int length, so counts are capped at 2^30 bytes: a request of 2^31 bytes
// moves at most 2^30 and the caller sees a short count.
int Clamp(size_t count) {
    return static_cast<int>(std::min<size_t>(count, 1u << 30));
}

}  // namespace

bool Startup(std::string& error) {
    static Winsock winsock;
    if (winsock.startError != 0) {
        error = "the socket library does not start: " + ErrorText(winsock.startError);
        return false;
    }
    return true;
}

SocketHandle OpenSocket(int family, int type, int protocol) {
    std::string why;
    if (!Startup(why))
        return kNoSocket;
    SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    if (!MakeNonBlocking(s)) {
        // The WSA error is saved across closesocket and restored, so LastError reports why the
        // socket could not be made non-blocking rather than the close's result.
        const int err = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(err);
        return kNoSocket;
    }
    return s;
}

SocketHandle AcceptConnection(SocketHandle listener) {
    SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    MakeNonBlocking(s);
    return s;
}

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket)
        ::closesocket(socket);
}

int LastError() {
    return ::WSAGetLastError();
}

// Once a non-blocking connect shows writable, SO_ERROR holds its outcome: 0 when connected,
// otherwise the connect's error; a failing getsockopt returns its own error instead.
int ConnectResult(SocketHandle socket) {
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return ::WSAGetLastError();
    return err;
}

bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}

// An unfinished non-blocking connect fails with WSAEWOULDBLOCK; WSAEINPROGRESS is accepted as
// well.
bool ConnectPending(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

bool Interrupted(int error) {
    return error == WSAEINTR;
}

int TimedOutError() {
    return WSAETIMEDOUT;
}

std::string ErrorText(int error) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? std::string(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    // Trailing line breaks, spaces and periods are trimmed so the text can sit inside a sentence;
    // a message that trims to nothing, or none found, becomes "socket error N", e.g. "socket error
    // 12345".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "socket error " + std::to_string(error);
    return message;
}

long Send(SocketHandle socket, const void* data, size_t count) {
    const int n = ::send(socket, static_cast<const char*>(data), Clamp(count), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long Receive(SocketHandle socket, void* buffer, size_t capacity) {
    const int n = ::recv(socket, static_cast<char*>(buffer), Clamp(capacity), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void SetNoDelay(SocketHandle socket) {
    BOOL one = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

int Poll(pollfd* fds, size_t count, int timeoutMs) {
    // WSAPoll takes sockets only, each asked for at least one event (it refuses the whole
    // call otherwise): other entries are left out here and get no events. (A socket asked for
    // nothing shows its hang-up once it is asked for input again.)
    std::vector<WSAPOLLFD> live;
    std::vector<size_t> where;
    live.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd == INVALID_SOCKET || fds[i].events == 0)
            continue;
        live.push_back(fds[i]);
        where.push_back(i);
    }
    // With no socket to watch, WSAPoll would refuse the call, so the wait becomes a plain sleep
    // for the time-out (forever when negative) and reports no events.
    if (live.empty()) {
        ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    const int r = ::WSAPoll(live.data(), static_cast<ULONG>(live.size()), timeoutMs);
    // revents are copied back only when some socket is ready; on time-out or error they stay
    // cleared.
    if (r > 0) {
        for (size_t k = 0; k < live.size(); ++k)
            fds[where[k]].revents = live[k].revents;
    }
    return r == SOCKET_ERROR ? -1 : r;
}

// Microseconds round up so a wait is never cut short: 1500 µs becomes 2 ms, 1 µs becomes 1 ms, 0
// stays 0, and a negative time-out waits without end.
int PollMicroseconds(pollfd* fds, size_t count, long long timeoutUs) {
    // WSAPoll waits in milliseconds.
    return Poll(fds, count, timeoutUs < 0 ? -1 : static_cast<int>((timeoutUs + 999) / 1000));
}

}  // namespace kestrune::net
