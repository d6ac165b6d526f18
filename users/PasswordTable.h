#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "device/UserInterface.h"
#include "users/PasswordHash.h"

namespace kestrune {

inline constexpr const char* kPasswordTableFileName = "VARNEXPSTD.TBL";
inline constexpr size_t kPasswordRecordSize = 84;
inline constexpr size_t kScrambleTextSize = 20;
using PasswordRecord = std::array<uint8_t, kPasswordRecordSize>;
// A table larger than this (about twelve thousand users) is not read.
inline constexpr size_t kMaxPasswordTableSize = 1 << 20;

// Fields of an unscrambled record.
struct PasswordRecordLayout {
    static constexpr size_t kUserName = 0;     // 25 bytes, text ended by a zero byte
    static constexpr size_t kPassword = 25;    // 25 bytes, see PasswordHash.h
    static constexpr size_t kAccessWord = 52;  // 32-bit little-endian
    static constexpr size_t kAccessText = 56;  // 25 bytes, text ended by a zero byte
    static constexpr size_t kTextSize = 25;
    static constexpr uint32_t kDefaultAccessWord = 0xC0000000u;
};
inline constexpr const char* kDefaultUserName = "admin";
inline constexpr const char* kDefaultAccessText = "access";

// The user who logged in last.
struct CurrentUser {
    std::string userName;
    uint32_t accessWord = 0;
};

// The password table: a file of 84-byte records, each XORed with a 20-character scrambling
// text, holding user name, password (a salted hash), access word and an access text. The
// program keeps the access word of the user who logged in but grants nothing by it.
class PasswordTable {
public:
    // directory: the folder of the table file. scrambleText must have 20 characters.
    // createIfMissing false: a missing table stays missing (it is made at installation).
    PasswordTable(std::filesystem::path directory, std::string scrambleText,
                  std::string initialAdminPassword, MessageBoxes& messages,
                  bool createIfMissing = true);

    std::filesystem::path Path() const { return directory_ / kPasswordTableFileName; }

    // XORs byte i with character (i mod 20) of the scrambling text; its own inverse.
    void ScrambleRecord(PasswordRecord& record) const;

    // Creates the table holding the default record (user "admin", the initial administrator
    // password) when there is no table file and the table may be created; never replaces one.
    // False when it is missing and was not created.
    bool EnsurePasswordTable();
    // Writes a new table holding the default record with adminPassword (stored in upper case,
    // as the level change stores every password); never replaces a table. The installer's way
    // to set the first administrator password. False when the file could not be made.
    bool CreateTable(const std::string& adminPassword);

    // True when a record holds userName and password (both ignoring letter case); that user
    // becomes the current user. Otherwise, when showMessage is set, tells "Incorrect user name
    // or password!!!". A missing or unreadable table holds no user; a truncated last record is
    // ignored. A table that is not a regular file of at most kMaxPasswordTableSize bytes holds
    // no user either, and the message then tells why (TableError).
    bool CheckLogin(const std::string& userName, const std::string& password, bool showMessage);

    // Replaces the password of the current user's record by a fresh hash of newPassword. False
    // when no record matches or the file could not be written.
    bool StorePassword(const std::string& newPassword);

    const CurrentUser& Current() const { return current_; }
    // Why the table could not be read by the last login or password change (not a regular
    // file, unreadable, or too short to hold one record); empty when it was read or is missing.
    const std::string& TableError() const { return tableError_; }

    // The unscrambled default record.
    PasswordRecord DefaultRecord() const;

    static constexpr const char* kIncorrectLoginText = "Incorrect user name or password!!!";

    // Why "Admin" cannot be chosen when the table is missing and the program may not make it.
    std::string NoTableText() const;

private:
    bool WriteNewTable(const std::string& adminPassword, std::filesystem::perms mode);
    // The whole table file; false when it is missing or not a regular file of bounded size
    // (tableError_ then says why).
    bool ReadTable(std::string& content);

    std::filesystem::path directory_;
    std::string scramble_;
    std::string initialAdminPassword_;
    MessageBoxes& messages_;
    bool createIfMissing_;
    CurrentUser current_;
    std::string tableError_;
};

}  // namespace kestrune
