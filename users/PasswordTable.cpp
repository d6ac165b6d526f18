/*
 * Reads, creates and updates the password table, a file of fixed-size records each XORed with the
 * scramble text. Each record holds a user name, an access word, an access text and a password
 * field. CheckLogin scans the records for a matching name and password and remembers that user in
 * current_. StorePassword rewrites that user's password field in place, so it needs a successful
 * CheckLogin first. Table creation goes through WriteNewTable, and ReadTable reads through
 * ReadRegularFile with a size bound, leaving in tableError_ a reason that callers show.
 */
#include "users/PasswordTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The fclose deleter closes the file on every early return; the pointer is null when fopen fails.
FilePtr OpenFile(const std::filesystem::path& path, const char* mode) {
    return FilePtr(std::fopen(path.string().c_str(), mode), &std::fclose);
}

// strnlen is bounded by kTextSize, so a field with no zero byte gives kTextSize characters.
std::string FieldText(const PasswordRecord& record, size_t offset) {
    const char* text = reinterpret_cast<const char*>(record.data() + offset);
    return std::string(text, strnlen(text, PasswordRecordLayout::kTextSize));
}

void PutText(PasswordRecord& record, size_t offset, const std::string& text) {
    // Keeps the last byte for the zero terminator and zeroes the whole field first, so no old text
    // is left behind a shorter one.
    const size_t n = std::min(text.size(), PasswordRecordLayout::kTextSize - 1);
    std::memset(record.data() + offset, 0, PasswordRecordLayout::kTextSize);
    std::memcpy(record.data() + offset, text.data(), n);
}

PasswordField GetPasswordField(const PasswordRecord& record) {
    PasswordField field{};
    std::memcpy(field.data(), record.data() + PasswordRecordLayout::kPassword, field.size());
    return field;
}

void PutPasswordField(PasswordRecord& record, const PasswordField& field) {
    std::memcpy(record.data() + PasswordRecordLayout::kPassword, field.data(), field.size());
}

uint32_t GetAccessWord(const PasswordRecord& record) {
    const uint8_t* p = record.data() + PasswordRecordLayout::kAccessWord;
    // Little-endian: stored bytes 01 02 00 00 give 0x0201 = 513.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutAccessWord(PasswordRecord& record, uint32_t word) {
    uint8_t* p = record.data() + PasswordRecordLayout::kAccessWord;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(word >> (8 * i));
}

bool SameUserName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The user name as a record holds it: at most 24 characters.
std::string RecordUserName(const std::string& name) {
    // The caller's name is cut the same way, so a 30-character name matches a record holding its
    // first 24 characters.
    return name.substr(0, PasswordRecordLayout::kTextSize - 1);
}

}  // namespace

PasswordTable::PasswordTable(std::filesystem::path directory, std::string scrambleText,
                             std::string initialAdminPassword, MessageBoxes& messages,
                             bool createIfMissing)
    : directory_(std::move(directory)),
      scramble_(std::move(scrambleText)),
      initialAdminPassword_(std::move(initialAdminPassword)),
      messages_(messages),
      createIfMissing_(createIfMissing) {
    // The build and the settings check the length; never index past a shorter text.
    scramble_.resize(kScrambleTextSize, '\0');
}

void PasswordTable::ScrambleRecord(PasswordRecord& record) const {
    // XOR undoes itself, so the same call scrambles a record before writing and unscrambles it
    // after reading.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] ^= static_cast<uint8_t>(scramble_[i % kScrambleTextSize]);
}

// The password field stays zero here; WriteNewTable fills it before writing.
PasswordRecord PasswordTable::DefaultRecord() const {
    PasswordRecord record{};
    PutText(record, PasswordRecordLayout::kUserName, kDefaultUserName);
    PutAccessWord(record, PasswordRecordLayout::kDefaultAccessWord);
    PutText(record, PasswordRecordLayout::kAccessText, kDefaultAccessText);
    return record;
}

bool PasswordTable::EnsurePasswordTable() {
    std::error_code ec;
    // An error from exists counts as missing; the create-only open below still refuses a file that
    // is there.
    if (std::filesystem::exists(Path(), ec))
        return true;
    if (!createIfMissing_)
        return false;
    // A failure here is left to show up when the file cannot be opened.
    std::filesystem::create_directories(directory_, ec);
    // Creates the table readable and writable by its owner only.
    return WriteNewTable(initialAdminPassword_,
                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

bool PasswordTable::CreateTable(const std::string& adminPassword) {
    std::string upper = adminPassword;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Everyone reads the table (every run checks the password against it); only the owner
    // and the administrators' group write it.
    using std::filesystem::perms;
    // The permissions are set as the table is created, not on an existing file.
    return WriteNewTable(upper, perms::owner_read | perms::owner_write | perms::group_read |
                                    perms::group_write | perms::others_read);
}

bool PasswordTable::WriteNewTable(const std::string& adminPassword, std::filesystem::perms mode) {
    const std::filesystem::path path = Path();
    std::error_code ec;
    PasswordRecord record = DefaultRecord();
    // A fresh random salt; without one no file is written.
    std::optional<PasswordField> field = HashPasswordField(adminPassword);
    if (!field)
        return false;
    PutPasswordField(record, *field);
    ScrambleRecord(record);

    // "x": create only, never replace a table another program has just written.
    FilePtr file = OpenFile(path, "wbx");
    if (!file)
        return false;
    // Permissions are set before the record is written; an error here is ignored.
    std::filesystem::permissions(path, mode, std::filesystem::perm_options::replace, ec);
    const bool written = std::fwrite(record.data(), 1, record.size(), file.get()) == record.size();
    // release hands the file to fclose so the deleter does not close it a second time. A failed
    // close can also report a write that was never flushed.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed)
        return true;
    // A half-written table would lock the administrator out for good.
    std::filesystem::remove(path, ec);
    return false;
}

std::string PasswordTable::NoTableText() const {
    return "There is no password table " + Path().string() +
           ", so the Admin level cannot be chosen.\n"
           "The first administrator password is set when the program is installed: an "
           "administrator runs\n    kestrune-passwd --init\nand types the password.";
}

// Returns true only when the content holds at least one whole record.
bool PasswordTable::ReadTable(std::string& content) {
    tableError_.clear();
    std::error_code ec;
    // A missing table holds no user and is no error of its own.
    if (!std::filesystem::exists(std::filesystem::symlink_status(Path(), ec)))
        return false;
    if (!ReadRegularFile(Path().string(), kMaxPasswordTableSize, content, tableError_)) {
        tableError_ = "Cannot read the password table: " + tableError_;
        return false;
    }
    // Emptied or cut short: no password can be right, and none is wrong.
    if (content.size() < kPasswordRecordSize) {
        tableError_ = "The password table " + Path().string() + " is damaged: it holds " +
                      std::to_string(content.size()) + " bytes, not one whole user record";
        return false;
    }
    return true;
}

bool PasswordTable::CheckLogin(const std::string& userName, const std::string& password,
                               bool showMessage) {
    // Read only: a login never creates the table, so that an empty file cannot stand in
    // for the default record.
    std::string content;
    if (ReadTable(content)) {
        PasswordRecord record;
        // The bound stops before a partial trailing record.
        for (size_t offset = 0; offset + record.size() <= content.size(); offset += record.size()) {
            std::memcpy(record.data(), content.data() + offset, record.size());
            ScrambleRecord(record);
            const std::string name = FieldText(record, PasswordRecordLayout::kUserName);
            // The first record matching both name and password wins, so a same-named record with
            // another password is passed over.
            if (SameUserName(name, RecordUserName(userName)) &&
                PasswordMatchesField(password, GetPasswordField(record))) {
                // Keeps the name as the record holds it, in the record's letter case, for
                // StorePassword to find.
                current_.userName = name;
                current_.accessWord = GetAccessWord(record);
                return true;
            }
        }
    }
    // A read error is shown in place of the incorrect-login text; a missing table leaves
    // tableError_ empty and shows the incorrect-login text.
    if (showMessage)
        messages_.Show(tableError_.empty() ? kIncorrectLoginText : tableError_, messages_.Caption(),
                       MessageBoxes::Buttons::Ok, MessageBoxes::Icon::None);
    return false;
}

bool PasswordTable::StorePassword(const std::string& newPassword) {
    // No user has logged in through CheckLogin yet.
    if (current_.userName.empty())
        return false;
    // Read through the regular-file check first: opening a FIFO for update would block.
    std::string content;
    if (!ReadTable(content))
        return false;
    // "r+b" opens for update without cutting the file short.
    FilePtr file = OpenFile(Path(), "r+b");
    if (!file)
        return false;
    PasswordRecord record;
    // Tracks at as a long for fseek.
    long offset = 0;
    for (size_t at = 0; at + record.size() <= content.size(); at += record.size()) {
        std::memcpy(record.data(), content.data() + at, record.size());
        ScrambleRecord(record);
        // Only the password field is replaced, with a newly salted hash; name and access values
        // stay as they were.
        if (SameUserName(FieldText(record, PasswordRecordLayout::kUserName), current_.userName)) {
            std::optional<PasswordField> field = HashPasswordField(newPassword);
            if (!field)
                return false;
            PutPasswordField(record, *field);
            ScrambleRecord(record);
            if (std::fseek(file.get(), offset, SEEK_SET) != 0)
                return false;
            const bool written =
                std::fwrite(record.data(), 1, record.size(), file.get()) == record.size();
            // Succeeds only when both the write and the close succeeded.
            return std::fclose(file.release()) == 0 && written;
        }
        offset += static_cast<long>(record.size());
    }
    // The remembered user is no longer in the table.
    return false;
}

}  // namespace kestrune
