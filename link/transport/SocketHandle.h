#pragma once

#include <cstdint>

namespace kestrune {

// What the system hands out for a socket: a descriptor on POSIX, a SOCKET on Windows. Headers
// that keep one carry this type and stay free of the system's socket headers.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

}  // namespace kestrune
