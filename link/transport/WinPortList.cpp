/*
 * Gathers the machine's COM ports from two sources, the registry's serial device map and the DOS
 * device name list, into one map keyed by port number. A port named in both sources therefore
 * appears once, and the result comes out in ascending number order. Each source reports its own
 * failure text. Listing fails only when both sources fail, and then both texts are joined. Every
 * name goes through ComNumber, so "com3" is listed as COM3 with device path \\.\COM3.
 */
#include "link/transport/WinPortList.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace kestrune {

namespace {

// The number of a "COMn" name (any case, no leading zero, 1 to 256); 0 for anything else.
unsigned ComNumber(const std::string& name) {
    // The name must be three letters plus one to three digits: "COM7" has 4 characters and
    // "COM256" has 6.
    if (name.size() < 4 || name.size() > 6)
        return 0;
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    }
    // A leading zero rejects both "COM0" and "COM05", so each port has a single spelling.
    if (name[3] == '0')
        return 0;
    unsigned n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    // A three-digit name such as "COM300" parses to 300 and is rejected here.
    return n <= 256 ? n : 0;
}

// The port names in the serial device map: each value's data is a port name.
bool ReadDeviceMap(std::map<unsigned, std::string>& found, std::string& error) {
    HKEY key;
    LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                              KEY_QUERY_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;  // no serial driver has started: no ports
    if (rc != ERROR_SUCCESS) {
        error = "the serial device map cannot be read (error " + std::to_string(rc) + ")";
        return false;
    }
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        DWORD nameLength = sizeof valueName;
        char data[64];
        // One byte is held back so that the terminator written after the data always fits, even
        // when the value fills the buffer.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        rc = ::RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type,
                             reinterpret_cast<BYTE*>(data), &dataLength);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA)
            continue;  // not a port name
        if (rc != ERROR_SUCCESS) {
            error = "the serial device map cannot be read (error " + std::to_string(rc) + ")";
            ::RegCloseKey(key);
            return false;
        }
        if (type != REG_SZ)
            continue;
        data[dataLength] = '\0';
        const std::string name(data);
        if (const unsigned n = ComNumber(name))
            found.emplace(n, "COM" + std::to_string(n));
    }
    ::RegCloseKey(key);
    return true;
}

// The COM names among the DOS device names.
bool ReadDosDevices(std::map<unsigned, std::string>& found, std::string& error) {
    std::vector<char> buffer(16384);
    for (;;) {
        const DWORD n =
            ::QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n > 0) {
            buffer.resize(n);
            break;
        }
        const DWORD err = ::GetLastError();
        // The buffer doubles from 16384 bytes on ERROR_INSUFFICIENT_BUFFER and gives up once it
        // has reached 1 << 24 bytes.
        if (err != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= (1u << 24)) {
            error = "the DOS device list cannot be read (error " + std::to_string(err) + ")";
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    size_t start = 0;
    // The list is NUL-separated names ending with an empty name. Scanning stops at that empty
    // entry or at the end of the returned length.
    while (start < buffer.size() && buffer[start] != '\0') {
        const std::string name(buffer.data() + start);
        if (const unsigned n = ComNumber(name))
            found.emplace(n, "COM" + std::to_string(n));
        start += name.size() + 1;
    }
    return true;
}

}  // namespace

bool ListWindowsSerialPorts(std::vector<WinPort>& ports, std::string& error) {
    ports.clear();
    std::map<unsigned, std::string> found;
    std::string mapError, dosError;
    const bool fromMap = ReadDeviceMap(found, mapError);
    const bool fromDos = ReadDosDevices(found, dosError);
    // One readable source is enough, and the other source's error text is then discarded.
    if (!fromMap && !fromDos) {
        error = mapError + "; " + dosError;
        return false;
    }
    for (const auto& [number, name] : found)
        ports.push_back(WinPort{name, "\\\\.\\" + name});
    return true;
}

}  // namespace kestrune
