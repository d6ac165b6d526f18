/*
 * Tests AccessLevelSwitch, which asks for the administrator password through a scripted dialog,
 * checks it against a PasswordTable in a temporary folder and reports outcomes through recorded
 * message boxes. Each test loads dialog.script with the buttons and texts the dialog returns in
 * turn, calls Choose, and then checks which dialogs opened, in what mode and with what prefilled
 * fields, which messages were shown and what the table file holds. A new AccessLevelSwitch over
 * the same table stands for a new run of the program: it asks for the password again although the
 * table is unchanged.
 */
#include <gtest/gtest.h>

#include "UsersFixtures.h"
#include "users/AccessLevel.h"

namespace kestrune::test {
namespace {

using Step = ScriptedPasswordDialog::Step;

// Members are built in declaration order, so the folder, recorder, dialog and flag that table and
// level take are declared before them; reordering would hand those two objects that are not yet
// constructed.
class AccessLevelTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessages messages;
    PasswordTable table{dir.Path(), kScramble, kInitialPassword, messages};
    ScriptedPasswordDialog dialog;
    uint8_t passwordFlag = 0;
    AccessLevelSwitch level{table, dialog, messages, passwordFlag};

    // Collects only the message texts, so a whole sequence of messages can be compared as one
    // vector.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages.shown)
            texts.push_back(m.text);
        return texts;
    }
};

TEST_F(AccessLevelTest, WrongPasswordTwiceThenRightGrantsAdminOnTheThirdDialog) {
    // Choose(0) asks for administrator use; each of the two wrong entries costs one warning and a
    // reopened dialog, and the third entry succeeds.
    dialog.script = {{Step::Ok, "nope"}, {Step::Ok, "still wrong"}, {Step::Ok, "start123"}};
    EXPECT_EQ(level.Choose(0), AccessLevel::Admin);
    EXPECT_TRUE(level.AdminGranted());
    ASSERT_EQ(dialog.opened.size(), 3u);
    for (const auto& r : dialog.opened) {
        EXPECT_EQ(r.mode, PasswordMode::Login);
        EXPECT_EQ(r.oldText, "");
    }
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Incorrect Password!!!      ");
    EXPECT_EQ(messages.shown[0].caption, " ");
    EXPECT_EQ(messages.shown[0].icon, MessageBoxes::Icon::Warning);
    // 84 bytes is one record: the first login created the table holding only the initial
    // administrator record.
    EXPECT_EQ(std::filesystem::file_size(table.Path()), 84u);

    // Granted once: switching down and up again asks for nothing.
    EXPECT_EQ(level.Choose(1), AccessLevel::Restricted);
    EXPECT_EQ(level.Choose(0), AccessLevel::Admin);
    // Still three openings, so the grant outlived the step down to Restricted.
    EXPECT_EQ(dialog.opened.size(), 3u);
}

TEST_F(AccessLevelTest, CancelKeepsRestrictedUse) {
    dialog.script = {{Step::Cancel}};
    EXPECT_EQ(level.Choose(0), AccessLevel::Restricted);
    EXPECT_FALSE(level.AdminGranted());
    // A cancel is not a wrong password, so no warning is shown.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AccessLevelTest, ChangePasswordReopensInChangeModeAndCancelThereRestricts) {
    passwordFlag = 1;  // left over: login mode clears it at opening
    dialog.script = {{Step::ChangePassword}, {Step::Cancel}};
    EXPECT_EQ(level.Choose(0), AccessLevel::Restricted);
    // The change-password button reopens the dialog in change mode, and a cancel there gives up
    // the whole choice, so use stays Restricted.
    ASSERT_EQ(dialog.opened.size(), 2u);
    EXPECT_EQ(dialog.flagAtOpening[0], 0);
    EXPECT_EQ(dialog.opened[0].mode, PasswordMode::Login);
    EXPECT_EQ(dialog.opened[1].mode, PasswordMode::Change);
    EXPECT_EQ(passwordFlag, 0);
}

TEST_F(AccessLevelTest, MismatchingVerifyKeepsTheLoginButStoresNothing) {
    dialog.script = {
        {Step::ChangePassword}, {Step::Ok, "start123", "new1", "new2"}, {Step::Cancel}};
    // The table is made before the run so its bytes can be compared afterwards; a failed verify
    // must leave them identical.
    ASSERT_TRUE(table.EnsurePasswordTable());
    const std::vector<uint8_t> before = ReadBytes(table.Path());
    EXPECT_EQ(level.Choose(0), AccessLevel::Restricted);
    ASSERT_EQ(dialog.opened.size(), 3u);
    // Reopened with the old and the new value filled in, still in change mode.
    EXPECT_EQ(dialog.opened[2].mode, PasswordMode::Change);
    // Texts come back in upper case, "start123" as "START123" and "new1" as "NEW1", while the
    // unmatched verify field is emptied for a new entry.
    EXPECT_EQ(dialog.opened[2].oldText, "START123");
    EXPECT_EQ(dialog.opened[2].newText, "NEW1");
    EXPECT_EQ(dialog.opened[2].verifyText, "");
    ASSERT_EQ(Texts(), std::vector<std::string>{"New password does not verify!!!"});
    EXPECT_EQ(ReadBytes(table.Path()), before);
    // The login itself held.
    EXPECT_TRUE(level.AdminGranted());
    EXPECT_EQ(level.Choose(0), AccessLevel::Admin);
    EXPECT_EQ(dialog.opened.size(), 3u);
}

TEST_F(AccessLevelTest, LowerCaseNewPasswordLogsInInAnyCaseInTheNextRun) {
    // The verify text differs from the new one only in case, so once both are upper-cased they
    // match and the change is stored.
    dialog.script = {{Step::ChangePassword}, {Step::Ok, "Start123", "fresh", "FRESH"}};
    EXPECT_EQ(level.Choose(0), AccessLevel::Admin);
    ASSERT_EQ(Texts(), std::vector<std::string>{"New password accepted"});

    // A new run of the program: a new switch, same table.
    uint8_t flag = 0;
    AccessLevelSwitch nextRun(table, dialog, messages, flag);
    dialog.script = {{Step::Ok, "start123"}, {Step::Ok, "fresh"}};
    EXPECT_EQ(nextRun.Choose(0), AccessLevel::Admin);
    // Four openings in all: two from the first run and two here, where the old password fails once
    // before the new one succeeds.
    EXPECT_EQ(dialog.opened.size(), 4u);
    EXPECT_EQ(messages.shown.back().text, "Incorrect Password!!!      ");
    uint8_t flag2 = 0;
    AccessLevelSwitch thirdRun(table, dialog, messages, flag2);
    dialog.script = {{Step::Ok, "FrEsH"}};
    // Mixed case succeeds as well, since the password is compared ignoring case.
    EXPECT_EQ(thirdRun.Choose(0), AccessLevel::Admin);
}

TEST_F(AccessLevelTest, AnUnreadableTableIsNamedNotBlamedOnThePassword) {
    // The right password against a table that cannot be read: "Incorrect Password" would send
    // the technician guessing at a password that is right, round after round.
    std::vector<TableMaker> cases = NotRegularTables();
    // Damaged: emptied, or cut short before its first whole record.
    cases.push_back({"empty", [](const std::filesystem::path& p) { WriteBytes(p, {}); }});
    cases.push_back({"cut short", [](const std::filesystem::path& p) {
                         // 50 bytes is less than the 84 of one record, so the table holds no whole
                         // record.
                         WriteBytes(p, std::vector<uint8_t>(50, 0x41));
                     }});
    for (const TableMaker& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(table.Path());
        c.make(table.Path());
        messages.shown.clear();
        dialog.opened.clear();
        dialog.script = {{Step::Ok, "start123"}};
        // A fresh switch for each case, so no grant from an earlier case carries over.
        AccessLevelSwitch run(table, dialog, messages, passwordFlag);
        EXPECT_EQ(run.Choose(0), AccessLevel::Restricted);
        EXPECT_FALSE(run.AdminGranted());
        EXPECT_EQ(dialog.opened.size(), 1u);
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown[0].text;
        // The message must name the table's path and must not speak of an incorrect password.
        EXPECT_NE(text.find(table.Path().string()), std::string::npos) << text;
        EXPECT_EQ(text.find("Incorrect"), std::string::npos) << text;
        EXPECT_EQ(messages.shown[0].icon, MessageBoxes::Icon::Warning);
    }
}

}  // namespace
}  // namespace kestrune::test
