/*
 * Builds and checks the 25-byte password field. A field made here holds the marker at byte 0, the
 * salt in bytes 1 to 8 and the digest in bytes 9 to 24. Hashing normalises the password first, so
 * letter case and characters past the 24th never matter. Checking a hashed field rehashes the
 * given password with the field's own salt and compares the whole field. An unhashed field is
 * compared as normalised text.
 */
#include "users/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestrune {

namespace {

char UpperAscii(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The text of an unhashed field: up to its zero byte, at most 25 characters.
std::string_view FieldText(const PasswordField& field) {
    const char* text = reinterpret_cast<const char*>(field.data());
    // strnlen stops at the field's end, so a field with no zero byte gives all 25 bytes.
    return std::string_view(text, strnlen(text, field.size()));
}

}  // namespace

std::string NormalisePassword(std::string_view password) {
    // Keeps kPasswordFieldSize - 1 = 24 characters: "abc" becomes "ABC", and a 30-character text
    // keeps its first 24.
    std::string text(password.substr(0, kPasswordFieldSize - 1));
    std::transform(text.begin(), text.end(), text.begin(), UpperAscii);
    return text;
}

std::optional<PasswordField> HashPasswordField(std::string_view password) {
    PasswordSalt salt{};
    // RAND_bytes returns 1 only on success; on any other result no field is made.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return std::nullopt;
    return HashPasswordField(password, salt);
}

std::optional<PasswordField> HashPasswordField(std::string_view password,
                                               const PasswordSalt& salt) {
    const std::string text = NormalisePassword(password);
    PasswordField field{};
    field[0] = kHashedFieldMarker;
    std::copy(salt.begin(), salt.end(), field.begin() + 1);
    uint8_t* digest = field.data() + 1 + kPasswordSaltSize;
    // The 16-byte digest goes at offset 1 + 8 = 9, so 9 + 16 fills the 25-byte field exactly.
    if (PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()), salt.data(),
                          static_cast<int>(salt.size()), kPasswordHashIterations, EVP_sha256(),
                          static_cast<int>(kPasswordDigestSize), digest) != 1)
        return std::nullopt;
    return field;
}

bool IsHashedField(const PasswordField& field) {
    return field[0] == kHashedFieldMarker;
}

bool PasswordMatchesField(std::string_view password, const PasswordField& field) {
    if (!IsHashedField(field))
        return NormalisePassword(password) == NormalisePassword(FieldText(field));
    PasswordSalt salt{};
    std::copy_n(field.begin() + 1, salt.size(), salt.begin());
    const std::optional<PasswordField> expected = HashPasswordField(password, salt);
    // Marker and salt match by construction, so only the digest can differ; CRYPTO_memcmp takes
    // the same time wherever the bytes differ.
    return expected && CRYPTO_memcmp(expected->data(), field.data(), field.size()) == 0;
}

}  // namespace kestrune
