#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The password field of a password table record: 25 bytes. A field written by this program
// holds a salted, slow hash of the password: the marker byte, an 8-byte random salt and a
// 16-byte PBKDF2-HMAC-SHA256 digest. An older field holds the password as text ended by a zero
// byte; it is still accepted and replaced by a hash at the next password change.
inline constexpr size_t kPasswordFieldSize = 25;
using PasswordField = std::array<uint8_t, kPasswordFieldSize>;

inline constexpr uint8_t kHashedFieldMarker = 0x01;
inline constexpr size_t kPasswordSaltSize = 8;
inline constexpr size_t kPasswordDigestSize = 16;
inline constexpr int kPasswordHashIterations = 100000;
using PasswordSalt = std::array<uint8_t, kPasswordSaltSize>;

// Passwords ignore letter case and are at most 24 characters long: the text compared or hashed
// is the password in upper case, cut after 24 characters.
std::string NormalisePassword(std::string_view password);

// The field for password with a fresh random salt; nothing when no random salt could be had.
std::optional<PasswordField> HashPasswordField(std::string_view password);
// The same with a given salt.
std::optional<PasswordField> HashPasswordField(std::string_view password, const PasswordSalt& salt);

bool IsHashedField(const PasswordField& field);

// True when password (any letter case) is the one the field holds, hashed or as text.
bool PasswordMatchesField(std::string_view password, const PasswordField& field);

}  // namespace kestrune
