/*
 * Tests PasswordTable's file format and login rules, the hashing of password fields and the order
 * in which ChoosePasswordSettings takes its values. The table is a file of 84-byte records, each
 * scrambled as a whole; the tests unscramble a record by calling ScrambleRecord again, which works
 * because scrambling undoes itself, then read the user name at offset 0, the password field at 25
 * and the access bytes and text after it. Tables holding plain-text passwords still log in, and
 * the next stored password puts a salted hash into that one record only. Missing, cut short or
 * non-regular tables are shown to fail logins without being created or replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <sys/stat.h>

#include "UsersFixtures.h"
#include "link/Profile.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"

namespace kestrune::test {
namespace {

// Plain substring search over raw bytes, used to show that a name or password in clear text does
// not appear in the file.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class PasswordTableTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessages messages;
    // The table lies in a "sub" folder that does not exist yet, so tests that write their own file
    // must create it first.
    PasswordTable table{dir.Path() / "sub", kScramble, kInitialPassword, messages};

    // A record of our own, scrambled, with the password as plain text (an older table).
    PasswordRecord PlainRecord(const std::string& user, const std::string& password) {
        // Zero-filled, so shorter names and passwords end in a zero byte; byte 55 gets 0x40
        // instead of the 0xC0 a new table writes, so a test can see it carried along.
        PasswordRecord record{};
        std::memcpy(record.data(), user.data(), user.size());
        std::memcpy(record.data() + 25, password.data(), password.size());
        record[55] = 0x40;
        table.ScrambleRecord(record);
        return record;
    }
};

TEST_F(PasswordTableTest, FirstOpeningWritesOneScrambledRecordWithAHashedPassword) {
    ASSERT_TRUE(table.EnsurePasswordTable());
    const std::vector<uint8_t> bytes = ReadBytes(table.Path());
    // One record of 84 bytes, for the initial administrator.
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(table.Path().filename(), "VARNEXPSTD.TBL");
    // The first stored byte is the name's 'a' combined with the first scramble byte, so the name
    // is not readable in the file.
    EXPECT_EQ(bytes[0], static_cast<uint8_t>('a' ^ kScramble[0]));
    // No spelling of the name or the initial password may appear in clear anywhere in the file.
    for (const std::string clear : {"admin", "ADMIN", "Start123", "START123"})
        EXPECT_FALSE(Contains(bytes, clear)) << clear;

    PasswordRecord record;
    std::copy(bytes.begin(), bytes.end(), record.begin());
    // Scrambling the stored bytes again gives back the plain record.
    table.ScrambleRecord(record);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data()), "admin");
    PasswordField field;
    std::copy_n(record.begin() + 25, field.size(), field.begin());
    // The field at offset 25 is a hash that still matches the initial password, and the
    // upper-cased password does not appear in it.
    EXPECT_TRUE(IsHashedField(field));
    EXPECT_TRUE(PasswordMatchesField("start123", field));
    EXPECT_FALSE(Contains(std::vector<uint8_t>(field.begin(), field.end()), "START123"));
    // Layout: byte 52 is zero, byte 55 holds the access value 0xC0, the text "access" starts at
    // 56, and bytes 81 to 83 are zero padding.
    EXPECT_EQ(record[52], 0x00);
    EXPECT_EQ(record[55], 0xC0);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 56), "access");
    EXPECT_TRUE(std::all_of(record.begin() + 81, record.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PasswordTableTest, LoginIgnoresCaseAndKeepsTheUser) {
    ASSERT_TRUE(table.EnsurePasswordTable());
    // The name matches ignoring case, yet Current() keeps the stored spelling; access byte 0xC0
    // appears as the top byte of the access word, 0xC0000000.
    EXPECT_TRUE(table.CheckLogin("ADMIN", "sTART123", true));
    EXPECT_EQ(table.Current().userName, "admin");
    EXPECT_EQ(table.Current().accessWord, 0xC0000000u);
    EXPECT_TRUE(messages.shown.empty());

    // The third argument decides whether a failure shows a message: false stays silent, true shows
    // one.
    EXPECT_FALSE(table.CheckLogin("admin", "wrong", false));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(table.CheckLogin("admin", "wrong", true));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Incorrect user name or password!!!");
    EXPECT_FALSE(table.CheckLogin("other", "Start123", false));
}

TEST_F(PasswordTableTest, LoginWithoutTableFailsAndCreatesNothing) {
    // Without a table a login fails and makes no file.
    EXPECT_FALSE(table.CheckLogin("admin", kInitialPassword, false));
    EXPECT_FALSE(std::filesystem::exists(table.Path()));
    // An existing table, even an empty one, is never replaced.
    std::filesystem::create_directories(table.Path().parent_path());
    WriteBytes(table.Path(), {});
    // EnsurePasswordTable accepts an existing file even when it is empty and leaves it at zero
    // bytes.
    EXPECT_TRUE(table.EnsurePasswordTable());
    EXPECT_EQ(std::filesystem::file_size(table.Path()), 0u);
}

TEST_F(PasswordTableTest, StoredPasswordReplacesTheOldOneInItsOwnRecordOnly) {
    std::filesystem::create_directories(table.Path().parent_path());
    // Two plain records, tech at offset 0 and admin at 84, 168 bytes in all.
    const PasswordRecord tech = PlainRecord("tech", "TOOLS");
    const PasswordRecord admin = PlainRecord("admin", "OLDPASS");
    std::vector<uint8_t> bytes(tech.begin(), tech.end());
    bytes.insert(bytes.end(), admin.begin(), admin.end());
    WriteBytes(table.Path(), bytes);

    // A table of plain records (an older program) still logs in, ignoring case...
    ASSERT_TRUE(table.CheckLogin("Admin", "oldpass", false));
    // ...and the next change stores a hash in that record only.
    ASSERT_TRUE(table.StorePassword("NEWPASS"));
    const std::vector<uint8_t> after = ReadBytes(table.Path());
    ASSERT_EQ(after.size(), 168u);
    // The tech record stays unchanged, byte for byte.
    EXPECT_TRUE(std::equal(tech.begin(), tech.end(), after.begin()));
    PasswordRecord record;
    std::copy(after.begin() + 84, after.end(), record.begin());
    table.ScrambleRecord(record);
    // The field now starts with the hash marker, and the access byte 0x40 set by PlainRecord
    // remains.
    EXPECT_EQ(record[25], kHashedFieldMarker);
    EXPECT_EQ(record[55], 0x40) << "the access word is carried along";

    EXPECT_TRUE(table.CheckLogin("admin", "newpass", false));
    EXPECT_FALSE(table.CheckLogin("admin", "oldpass", false));
    // Tech's untouched plain record still logs in.
    EXPECT_TRUE(table.CheckLogin("tech", "tools", false));
}

TEST_F(PasswordTableTest, TruncatedLastRecordIsIgnored) {
    std::filesystem::create_directories(table.Path().parent_path());
    const PasswordRecord first = PlainRecord("admin", "ONE");
    const PasswordRecord second = PlainRecord("tech", "TWO");
    std::vector<uint8_t> bytes(first.begin(), first.end());
    // Only the first 60 of the second record's 84 bytes, so the file is 144 bytes long.
    bytes.insert(bytes.end(), second.begin(), second.begin() + 60);
    WriteBytes(table.Path(), bytes);

    EXPECT_TRUE(table.CheckLogin("admin", "one", false));
    // The partial record is never read, so tech cannot log in.
    EXPECT_FALSE(table.CheckLogin("tech", "two", false));
    ASSERT_TRUE(table.CheckLogin("admin", "one", false));
    // Rewriting admin's record keeps the file at 84 + 60 = 144 bytes: the partial tail is neither
    // dropped nor filled out.
    EXPECT_TRUE(table.StorePassword("THREE"));
    EXPECT_EQ(std::filesystem::file_size(table.Path()), 144u);
}

TEST_F(PasswordTableTest, ATableThatIsNoRegularFileIsRefusedWithOneLine) {
    std::filesystem::create_directories(table.Path().parent_path());
    for (const TableMaker& c : NotRegularTables()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(table.Path());
        c.make(table.Path());
        messages.shown.clear();
        // Each non-regular case gives exactly one single-line message that starts with the fixed
        // prefix, names the path, equals TableError() and leaves no current user.
        EXPECT_FALSE(table.CheckLogin("admin", kInitialPassword, true));
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown[0].text;
        EXPECT_EQ(text.rfind("Cannot read the password table: ", 0), 0u) << text;
        EXPECT_NE(text.find(table.Path().string()), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_EQ(table.TableError(), text);
        EXPECT_TRUE(table.Current().userName.empty());
    }
}

TEST(PasswordHashTest, SaltMakesEachFieldDifferent) {
    // The same password hashed in two cases gives different fields, yet each matches any case of
    // it, so the difference comes from the salt and not from the case.
    const auto a = HashPasswordField("SECRET");
    const auto b = HashPasswordField("secret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(PasswordMatchesField("Secret", *a));
    EXPECT_TRUE(PasswordMatchesField("SECRET", *b));
    EXPECT_FALSE(PasswordMatchesField("SECRET1", *a));
    // An empty password does not match the hashed field.
    EXPECT_FALSE(PasswordMatchesField("", *a));
}

TEST(PasswordSettingsTest, EnvironmentOverProfileOverBuiltIn) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> profile;
        std::map<std::string, std::string> environment;
        std::string scramble;
        std::string admin;
        std::string directory;
        size_t problems;
    };
    const std::string builtInScramble = BuiltInPasswordScramble();
    const std::string builtInAdmin = BuiltInInitialAdminPassword();
    // For each setting the environment wins over the profile, which wins over the built-in; in the
    // last case a nine-character scramble and a 25-character initial password are both refused,
    // each counted as one problem, and the built-in values stay.
    const std::vector<Case> cases = {
        {"built-in", {}, {}, builtInScramble, builtInAdmin, "/cfg", 0},
        {"profile",
         {{"PasswordScramble", "ABCDEFGHIJKLMNOPQRST"},
          {"InitialAdminPassword", "fromprofile"},
          {"PasswordTableDirectory", "/etc/kestrune"}},
         {},
         "ABCDEFGHIJKLMNOPQRST",
         "fromprofile",
         "/etc/kestrune",
         0},
        {"environment wins",
         {{"InitialAdminPassword", "fromprofile"}},
         {{"KESTRUNE_INITIAL_ADMIN_PASSWORD", "fromenv"},
          {"KESTRUNE_PASSWORD_TABLE_DIR", "/srv/t"}},
         builtInScramble,
         "fromenv",
         "/srv/t",
         0},
        {"unusable values are ignored and reported",
         {{"PasswordScramble", "too short"}},
         {{"KESTRUNE_INITIAL_ADMIN_PASSWORD", "1234567890123456789012345"}},
         builtInScramble,
         builtInAdmin,
         "/cfg",
         2},
    };
    for (const Case& c : cases) {
        MemoryProfile profile;
        for (const auto& [key, value] : c.profile)
            profile.WriteProfileString("Settings", key, value);
        auto environment = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        // A development build with an empty system folder, so the directory falls back to "/cfg",
        // the user folder passed here, unless a value overrides it.
        const PasswordSettings s =
            ChoosePasswordSettings(profile, "/cfg", environment, PasswordBuild{true, {}});
        EXPECT_EQ(s.scrambleText, c.scramble) << c.name;
        EXPECT_EQ(s.initialAdminPassword, c.admin) << c.name;
        EXPECT_EQ(s.directory, c.directory) << c.name;
        EXPECT_EQ(s.problems.size(), c.problems) << c.name;
    }
    // The built-in scramble text has 20 characters, the same length as the override the profile
    // case accepts.
    EXPECT_EQ(builtInScramble.size(), 20u);
}

}  // namespace
}  // namespace kestrune::test
