#include "link/transport/TransportFactory.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "link/transport/Rfc2217Transport.h"
#ifdef _WIN32
#include "link/transport/WinSerialTransport.h"
#else
#include "link/transport/PosixSerialTransport.h"
#endif

namespace kestrune {

namespace {

// The highest COM number accepted; anything above it is reported as no such COM port.
constexpr unsigned kHighestComPort = 256;

std::string Lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    // Only the text is lowered, so every prefix passed in must already be lower case.
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// A URI-style scheme: a letter, then letters, digits, '+', '-' or '.'.
bool IsSchemeName(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

struct ParsedName {
    enum class Kind { Device, Network, Scheme, Bad };
    Kind kind = Kind::Bad;
    std::string name;    // the port name with one trailing colon dropped
    std::string path;    // Device: the OS path
    std::string scheme;  // Scheme: lower case, without the colon
    std::string why;     // Bad: what is wrong with the name
};

// "COM" (any case) followed by a decimal number without leading zeros. Returns false for
// names that are not of that form at all; n is 0 when the number is out of range.
bool ParseComName(const std::string& s, unsigned& n) {
    // A bare "COM" is not a COM name, and this check also guarantees that digits below is not
    // empty.
    if (!StartsWithNoCase(s, "com") || s.size() == 3)
        return false;
    std::string digits = s.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    n = 0;
    // More than three digits or a leading zero gives n = 0, which Parse reports as out of range.
    // For example, "COM0" and "COM007" give 0, and "COM257" gives 257 and then 0; with at most
    // three digits, stoul cannot overflow.
    if (digits.size() > 3 || digits[0] == '0')
        return true;
    n = static_cast<unsigned>(std::stoul(digits));
    if (n > kHighestComPort)
        n = 0;
    return true;
}

ParsedName Parse(const std::string& portName) {
    ParsedName p;
    p.name = portName;
    // One trailing colon is dropped before anything else, so "COM3:" is read as "COM3" and not as
    // a scheme.
    if (!p.name.empty() && p.name.back() == ':')
        p.name.pop_back();
    const std::string& n = p.name;
    if (n.empty()) {
        p.why = "empty port name";
        return p;
    }
    // The network prefix is tested before the scheme rule, so "rfc2217" can never be taken by a
    // registered opener.
    if (StartsWithNoCase(n, "rfc2217://")) {
        p.kind = ParsedName::Kind::Network;
        return p;
    }
#ifdef _WIN32
    if (n.rfind("\\\\.\\", 0) == 0) {
        p.kind = ParsedName::Kind::Device;
        p.path = n;
        return p;
    }
#else
    if (n[0] == '/') {
        p.kind = ParsedName::Kind::Device;
        p.path = n;
        return p;
    }
#endif
    // Only the text before the first colon counts as the scheme. For example, "sim:a:b" gives
    // scheme "sim", and the opener gets the whole name.
    auto colon = n.find(':');
    if (colon != std::string::npos) {
        std::string scheme = n.substr(0, colon);
        if (IsSchemeName(scheme)) {
            p.kind = ParsedName::Kind::Scheme;
            p.scheme = Lower(scheme);
            return p;
        }
    }
    unsigned com = 0;
    if (ParseComName(n, com)) {
        if (com == 0) {
            p.why = "no such COM port (COM1 to COM256)";
            return p;
        }
        p.kind = ParsedName::Kind::Device;
#ifdef _WIN32
        p.path = "\\\\.\\COM" + std::to_string(com);
#else
        // COM numbers count from 1 and ttyS devices from 0, so COM1 becomes /dev/ttyS0; on
        // Windows, COM3 becomes \\.\COM3.
        p.path = "/dev/ttyS" + std::to_string(com - 1);
#endif
        return p;
    }
    // This rejects the names left over that contain a separator, are a dot entry, or have a colon
    // before something that is not a scheme name, so the joined path below stays one entry
    // directly under /dev/ or \\.\.
    if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n == "." ||
        n == ".." || colon != std::string::npos) {
        p.why = "not a port name";
        return p;
    }
    // A bare name such as ttyUSB0 becomes /dev/ttyUSB0.
    p.kind = ParsedName::Kind::Device;
#ifdef _WIN32
    p.path = "\\\\.\\" + n;
#else
    p.path = "/dev/" + n;
#endif
    return p;
}

struct SchemeRegistry {
    std::mutex mutex;
    std::map<std::string, TransportOpener> openers;
};

SchemeRegistry& Registry() {
    // A function-local static is built on first use, and its initialisation is thread-safe, so the
    // registry exists before any call reaches it.
    static SchemeRegistry registry;
    return registry;
}

OpenOutcome Failure(OpenError error, std::string detail) {
    OpenOutcome out;
    out.error = error;
    out.detail = std::move(detail);
    return out;
}

}  // namespace

OpenOutcome OpenSerialTransport(const std::string& portName) {
    ParsedName p = Parse(portName);
    switch (p.kind) {
        case ParsedName::Kind::Bad:
            return Failure(OpenError::BadName, portName + ": " + p.why);
        case ParsedName::Kind::Network:
            return Rfc2217Transport::Open(p.name);
        case ParsedName::Kind::Scheme: {
            TransportOpener opener;
            {
                std::lock_guard lock(Registry().mutex);
                auto it = Registry().openers.find(p.scheme);
                if (it != Registry().openers.end())
                    opener = it->second;
            }
            // The opener runs outside the lock, so it may itself register or open names.
            if (!opener)
                return Failure(OpenError::BadName,
                               portName + ": no transport serves \"" + p.scheme + ":\" names");
            // The opener's outcome is made consistent. No transport with no error becomes Refused,
            // and a returned transport always reports None, whatever error the opener set.
            OpenOutcome out = opener(p.name);
            if (!out.transport && out.error == OpenError::None)
                out.error = OpenError::Refused;
            if (out.transport)
                out.error = OpenError::None;
            return out;
        }
        case ParsedName::Kind::Device:
#ifdef _WIN32
            // Device openers get the name as given, for Name(), and the path worked out by Parse.
            return WinSerialTransport::Open(portName, p.path);
#else
            return PosixSerialTransport::Open(portName, p.path);
#endif
    }
    return Failure(OpenError::BadName, portName);
}

bool ProbeSerialTransport(const std::string& portName) {
    ParsedName p = Parse(portName);
    // A network port is probed without line settings, so the rate of a line in use elsewhere is
    // left alone.
    if (p.kind == ParsedName::Kind::Network) {
        std::string why;
        return Rfc2217Transport::Probe(p.name, Rfc2217Transport::Timing{}, why);
    }
    OpenOutcome outcome = OpenSerialTransport(portName);
    if (!outcome.transport)
        return false;
    outcome.transport->Close();
    return true;
}

void RegisterTransportScheme(const std::string& scheme, TransportOpener opener) {
    // Keys are lowered and lose one trailing colon, so "SIM:" and "sim" name the same entry. An
    // empty opener removes the entry.
    std::string key = Lower(scheme);
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    std::lock_guard lock(Registry().mutex);
    if (opener)
        Registry().openers[key] = std::move(opener);
    else
        Registry().openers.erase(key);
}

void UnregisterTransportScheme(const std::string& scheme) {
    std::string key = Lower(scheme);
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    std::lock_guard lock(Registry().mutex);
    Registry().openers.erase(key);
}

std::string DevicePathForPortName(const std::string& portName) {
    ParsedName p = Parse(portName);
    // Names of any other kind, including bad ones, give an empty string.
    return p.kind == ParsedName::Kind::Device ? p.path : std::string();
}

}  // namespace kestrune
