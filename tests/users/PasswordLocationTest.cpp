// Where the password table lives and who may make it: a release build takes the system folder
// only and never creates a missing table there; a development build may be redirected.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "UsersFixtures.h"
#include "link/Profile.h"
#include "users/AccessLevel.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"

namespace kestrune::test {
namespace {

using Step = ScriptedPasswordDialog::Step;

// Overrides of every kind, as a restricted user could set them.
struct Overrides {
    MemoryProfile profile;
    std::map<std::string, std::string> environment;
    EnvironmentLookup Lookup() const {
        return [this](const char* name) -> const char* {
            auto it = environment.find(name);
            return it == environment.end() ? nullptr : it->second.c_str();
        };
    }
    void PointAt(const std::filesystem::path& folder, const std::string& password) {
        environment = {{kPasswordDirectoryEnvironment, folder.string()},
                       {kInitialAdminPasswordEnvironment, password},
                       {kPasswordScrambleEnvironment, "ABCDEFGHIJKLMNOPQRST"}};
        profile.WriteProfileString("Settings", kPasswordDirectoryKey, folder.string());
        profile.WriteProfileString("Settings", kInitialAdminPasswordKey, password);
    }
};

bool IsEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

class PasswordLocationTest : public ::testing::Test {
protected:
    TempDir system;
    TempDir user;
    Overrides overrides;
    RecordingMessages messages;
    ScriptedPasswordDialog dialog;
    uint8_t passwordFlag = 0;

    PasswordSettings Choose(bool development) { return Choose(development, overrides); }
    PasswordSettings Choose(bool development, const Overrides& with) {
        return ChoosePasswordSettings(with.profile, user.Path(), with.Lookup(),
                                      PasswordBuild{development, system.Path()});
    }
    PasswordTable TableOf(const PasswordSettings& s) {
        return PasswordTable(s.directory, s.scrambleText, s.initialAdminPassword, messages,
                             s.createIfMissing);
    }
    // The installer's table in the system folder, with the built-in scrambling text.
    void InstallSystemTable(const std::string& password) {
        PasswordTable installer(system.Path(), BuiltInPasswordScramble(), "", messages, false);
        ASSERT_TRUE(installer.CreateTable(password));
    }
};

TEST_F(PasswordLocationTest, ReleaseBuildIgnoresOverridesAndAsksForTheSystemTable) {
    InstallSystemTable("Installed1");
    overrides.PointAt(user.Path(), "MINE");
    const PasswordSettings s = Choose(false);
    EXPECT_EQ(s.directory, system.Path());
    EXPECT_EQ(s.scrambleText, BuiltInPasswordScramble());
    EXPECT_EQ(s.initialAdminPassword, BuiltInInitialAdminPassword());
    EXPECT_FALSE(s.createIfMissing);
    EXPECT_TRUE(s.problems.empty());

    PasswordTable table = TableOf(s);
    AccessLevelSwitch level(table, dialog, messages, passwordFlag);
    dialog.script = {{Step::Ok, "mine"}, {Step::Ok, "installed1"}};
    EXPECT_EQ(level.Choose(0), AccessLevel::Admin);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, AccessLevelSwitch::kIncorrectPasswordText);
    EXPECT_TRUE(IsEmptyFolder(user.Path()));
}

TEST_F(PasswordLocationTest, ReleaseBuildWithoutSystemTableSaysHowAndCreatesNothing) {
    overrides.PointAt(user.Path(), "MINE");
    PasswordTable table = TableOf(Choose(false));
    AccessLevelSwitch level(table, dialog, messages, passwordFlag);
    EXPECT_EQ(level.Choose(0), AccessLevel::Restricted);
    EXPECT_TRUE(dialog.opened.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("kestrune-passwd --init"), std::string::npos);
    EXPECT_NE(messages.shown[0].text.find(table.Path().string()), std::string::npos);
    EXPECT_TRUE(IsEmptyFolder(system.Path()));
    EXPECT_TRUE(IsEmptyFolder(user.Path()));
    // Nothing makes it on the way either.
    EXPECT_FALSE(table.EnsurePasswordTable());
    EXPECT_FALSE(table.CheckLogin("admin", BuiltInInitialAdminPassword(), false));
    EXPECT_TRUE(IsEmptyFolder(system.Path()));
}

TEST_F(PasswordLocationTest, DevelopmentBuildFallsBackToTheUserFolderAndTakesOverrides) {
    struct Case {
        const char* name;
        bool systemTable;
        bool redirect;
        std::filesystem::path expected;
    };
    const TempDir elsewhere;
    for (const Case& c : {Case{"no system table", false, false, user.Path()},
                          Case{"system table", true, false, system.Path()},
                          Case{"redirected", true, true, elsewhere.Path()}}) {
        if (c.systemTable && !std::filesystem::exists(system.Path() / kPasswordTableFileName))
            InstallSystemTable("Installed1");
        Overrides some;
        if (c.redirect)
            some.PointAt(elsewhere.Path(), "Chosen");
        const PasswordSettings s = Choose(true, some);
        EXPECT_EQ(s.directory, c.expected) << c.name;
        EXPECT_TRUE(s.createIfMissing) << c.name;
        EXPECT_EQ(s.initialAdminPassword, c.redirect ? "Chosen" : BuiltInInitialAdminPassword())
            << c.name;
    }
}

// Runs body as an unprivileged user (a child process that gives up root, when the test runs
// as root); body's return value is the child's exit status.
template <class Body>
int AsUnprivilegedUser(const std::filesystem::path& folder, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            // "nobody": neither owner nor group of folder.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(90);
        } else {
            std::filesystem::permissions(
                folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST_F(PasswordLocationTest, UserWithoutWriteAccessCannotCreateOrReplaceTheTable) {
    // The system folder as the installer leaves it: everyone may read, only its owner write.
    using std::filesystem::perms;
    std::filesystem::permissions(system.Path(), perms::owner_all | perms::group_read |
                                                    perms::group_exec | perms::others_read |
                                                    perms::others_exec);
    const std::filesystem::path table = system.Path() / kPasswordTableFileName;

    // Missing: a development build's program would make it, but cannot here.
    const int created = AsUnprivilegedUser(system.Path(), [&] {
        PasswordTable t(system.Path(), BuiltInPasswordScramble(), "Mine", messages, true);
        return t.EnsurePasswordTable() || t.CreateTable("Mine") ? 1 : 0;
    });
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(std::filesystem::exists(table));

    // Present: it can be read for a login, yet neither rewritten nor replaced.
    InstallSystemTable("Installed1");
    const std::vector<uint8_t> before = ReadBytes(table);
    const int changed = AsUnprivilegedUser(system.Path(), [&] {
        PasswordTable t(system.Path(), BuiltInPasswordScramble(), "", messages, false);
        if (!t.CheckLogin("admin", "INSTALLED1", false))
            return 2;
        std::error_code ec;
        const std::filesystem::path mine =
            std::filesystem::temp_directory_path() / ("kestrune-mine-" + std::to_string(getpid()));
        WriteBytes(mine, {1, 2, 3});
        const bool removed = std::filesystem::remove(table, ec);
        std::filesystem::rename(mine, table, ec);
        const bool renamed = !ec;
        std::filesystem::remove(mine, ec);
        return t.StorePassword("MINE") || removed || renamed ? 1 : 0;
    });
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ReadBytes(table), before);
    // Put the folder back so the fixture can remove it.
    std::filesystem::permissions(system.Path(), perms::owner_all);
}

}  // namespace
}  // namespace kestrune::test
