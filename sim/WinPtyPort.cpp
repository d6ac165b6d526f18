#include "sim/PtyPort.h"

namespace kestrune::sim {

// Windows has no pseudo-terminals: a device is served over RFC 2217 only.
std::unique_ptr<PtyPort> PtyPort::Open(const std::string&, std::string& error) {
    error = "--pty: Windows has no pseudo-terminals; serve the device over RFC 2217";
    return nullptr;
}

PtyPort::~PtyPort() = default;

bool PtyPort::SettingsNow(LineSettings&) const {
    return false;
}

bool PtyPort::InUse() {
    return false;
}

void PtyPort::Reserve(bool) {}

long PtyPort::ReadMaster(uint8_t*, size_t) {
    return -1;
}

long PtyPort::WriteMaster(const char*, size_t) {
    return -1;
}

}  // namespace kestrune::sim
