#pragma once

// The few socket calls the network serial ports and the simulator's server make, in one form
// for POSIX and Windows (Winsock). Include this in source files only: on Windows it brings in
// the Winsock headers.

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include "link/transport/SocketHandle.h"

namespace kestrune::net {

#ifdef _WIN32
static_assert(sizeof(SocketHandle) == sizeof(SOCKET));
using AddressLength = int;
#else
using AddressLength = socklen_t;
#endif

// Readies the socket library for this process (Winsock is started once; nothing to do on
// POSIX). False with the reason when the system has no sockets to give.
bool Startup(std::string& error);

// A new socket, non-blocking and not inherited by child programs; kNoSocket with LastError()
// set on failure.
SocketHandle OpenSocket(int family, int type, int protocol);
// A connection taken from a listening socket, non-blocking and not inherited; kNoSocket when
// none is waiting or on failure.
SocketHandle AcceptConnection(SocketHandle listener);
void CloseSocket(SocketHandle socket);

// The error of the last failed socket call of this thread.
int LastError();
// The connection error a non-blocking connect ended with (0: connected).
int ConnectResult(SocketHandle socket);
bool WouldBlock(int error);      // nothing to read, no room to write
bool ConnectPending(int error);  // a non-blocking connect goes on
bool Interrupted(int error);     // a signal cut the call short
int TimedOutError();             // the code for a connect that took too long
std::string ErrorText(int error);

// Sends without blocking and without raising SIGPIPE. Returns the count sent, or -1.
long Send(SocketHandle socket, const void* data, size_t count);
// Receives without blocking. Returns the count received, 0 at the end of the stream, or -1.
long Receive(SocketHandle socket, void* buffer, size_t capacity);
// Turns off the delay that gathers small writes into one segment.
void SetNoDelay(SocketHandle socket);

// Waits for the events of fds (POLLIN, POLLOUT) as poll() does. Entries whose socket is
// kNoSocket are left out and get no events; so are, on Windows, entries asked for no event. Returns
// the number of entries with events, 0 after the time-out, -1 on failure (LastError()).
int Poll(pollfd* fds, size_t count, int timeoutMs);
// The same with the time-out in microseconds (negative: none), for a caller whose next event is
// due within a fraction of a millisecond. Where the system waits only in milliseconds, the
// time-out is rounded up.
int PollMicroseconds(pollfd* fds, size_t count, long long timeoutUs);

}  // namespace kestrune::net
