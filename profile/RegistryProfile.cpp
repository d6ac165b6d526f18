/*
 * Keeps profile values under HKEY_CURRENT_USER\Software\organization\application, with one
 * registry key per section and one value per key. Wide and Narrow convert text between UTF-8 and
 * UTF-16. Read and Write open the section key for each call and close it again, and the public
 * methods hold lock_ around them. Strings are written as REG_SZ and numbers as REG_DWORD, and each
 * getter accepts either type.
 */
#include <windows.h>
// windows.h names its own profile calls like ours.
#undef GetProfileString
#undef GetProfileInt
#undef WriteProfileString

#include "profile/RegistryProfile.h"

#include <utility>
#include <vector>

namespace kestrune {

namespace {

std::wstring Wide(std::string_view text) {
    if (text.empty())
        return {};
    // Two passes: the first call, with no buffer, returns the UTF-16 length n, and the second
    // fills a string of exactly n characters. Because the length is given, the result carries no
    // terminator.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty())
        return {};
    // The same two passes in the other direction, sizing the UTF-8 string before filling it.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                          nullptr, nullptr);
    return text;
}

// A stored value: its registry type and, for REG_SZ, the text; for REG_DWORD, the number.
struct Stored {
    bool found = false;
    DWORD type = REG_NONE;
    std::wstring text;
    DWORD number = 0;
};

// found stays false when the section key or the value is missing, and the getters turn that into
// the default.
Stored Read(const std::string& root, std::string_view section, std::string_view key) {
    Stored out;
    const std::wstring path = Wide(root) + L"\\" + Wide(section);
    HKEY handle;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &handle) !=
        ERROR_SUCCESS)
        return out;
    const std::wstring name = Wide(key);
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for the value's type and byte size.
    if (::RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // One wchar_t more than the value's size is allocated; vector fills it with zeros.
        std::vector<BYTE> data(size + sizeof(wchar_t));
        if (::RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS) {
            out.found = true;
            out.type = type;
            // Text is taken as size / 2 characters, and trailing zeros such as the stored
            // terminator are stripped. Example: "ab" stored with its terminator is 6 bytes, so 3
            // characters, then "ab".
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
                out.text.assign(reinterpret_cast<const wchar_t*>(data.data()),
                                size / sizeof(wchar_t));
                while (!out.text.empty() && out.text.back() == L'\0')
                    out.text.pop_back();
            } else if (type == REG_DWORD && size == sizeof(DWORD)) {
                // A number is taken only when exactly 4 bytes came back. A value of another type
                // stays found, with its type but no value.
                out.number = *reinterpret_cast<const DWORD*>(data.data());
            }
        }
    }
    ::RegCloseKey(handle);
    return out;
}

bool Write(const std::string& root, std::string_view section, std::string_view key, DWORD type,
           const BYTE* data, DWORD size) {
    const std::wstring path = Wide(root) + L"\\" + Wide(section);
    HKEY handle;
    // RegCreateKeyExW opens the section key or creates it when it is missing, so a first write
    // needs no setup.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name = Wide(key);
    const bool ok = ::RegSetValueExW(handle, name.c_str(), 0, type, data, size) == ERROR_SUCCESS;
    ::RegCloseKey(handle);
    return ok;
}

}  // namespace

RegistryProfile::RegistryProfile(std::string organization, std::string application)
    : root_("Software\\" + std::move(organization) + "\\" + std::move(application)) {}

std::string RegistryProfile::Location() const {
    // Example: organisation A and application B give HKEY_CURRENT_USER\Software\A\B.
    return "HKEY_CURRENT_USER\\" + root_;
}

std::string RegistryProfile::GetProfileString(std::string_view section, std::string_view key,
                                              std::string_view defaultValue) const {
    std::lock_guard lock(lock_);
    const Stored stored = Read(root_, section, key);
    if (stored.found && (stored.type == REG_SZ || stored.type == REG_EXPAND_SZ))
        return Narrow(stored.text);
    // A REG_DWORD is returned as its signed decimal text, so 4294967295 reads as "-1".
    if (stored.found && stored.type == REG_DWORD)
        return std::to_string(static_cast<int>(stored.number));
    return std::string(defaultValue);
}

int RegistryProfile::GetProfileInt(std::string_view section, std::string_view key,
                                   int defaultValue) const {
    std::lock_guard lock(lock_);
    const Stored stored = Read(root_, section, key);
    if (stored.found && stored.type == REG_DWORD)
        return static_cast<int>(stored.number);
    int value = defaultValue;
    // Text is parsed with ParseProfileInt. A value of another type, or text it rejects, gives
    // defaultValue.
    if (stored.found && (stored.type == REG_SZ || stored.type == REG_EXPAND_SZ) &&
        ParseProfileInt(Narrow(stored.text), value))
        return value;
    return defaultValue;
}

bool RegistryProfile::WriteProfileString(std::string_view section, std::string_view key,
                                         std::string_view value) {
    std::lock_guard lock(lock_);
    const std::wstring wide = Wide(value);
    // The byte size counts the terminator: "ab" is written as (2 + 1) * 2 = 6 bytes.
    return Write(root_, section, key, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool RegistryProfile::WriteProfileInt(std::string_view section, std::string_view key, int value) {
    std::lock_guard lock(lock_);
    // The cast keeps the bits, so -1 is stored as 4294967295 and GetProfileInt's cast reads it
    // back as -1.
    const DWORD number = static_cast<DWORD>(value);
    return Write(root_, section, key, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
}

}  // namespace kestrune
