#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "profile/QtProfile.h"
#include "tests/support/TempDir.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A store that is not a regular file is neither read (a FIFO would block for ever) nor written
// (a link to a device would be replaced by a file); the profile works from memory and says what
// it left alone.
TEST(QtProfile, AStoreThatIsNotARegularFileIsLeftAloneAndNamed) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string real = dir.Path() + "/real.ini";
    { std::ofstream(real) << "[Settings]\nPort=COM7\n"; }
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;  // empty: the store is used
    };
    const Case cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, "is not a regular file"},
        {"device-link", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "is not a regular file"},
        {"dangling-link",
         [&dir](const std::string& p) { fs::create_symlink(dir.Path() + "/nowhere", p); },
         "no such file"},
        {"file-link", [&real](const std::string& p) { fs::create_symlink(real, p); }, ""},
        {"absent", [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/" + c.name + ".ini";
        c.make(path);
        const auto before = fs::symlink_status(path).type();
        QtProfile profile(QtProfile::IniFile{QString::fromStdString(path)});
        if (*c.reason) {
            EXPECT_NE(profile.Problem().find(c.reason), std::string::npos) << profile.Problem();
            EXPECT_NE(profile.Problem().find(path), std::string::npos) << profile.Problem();
            EXPECT_EQ(profile.GetProfileString("Settings", "Port", "COM1:"), "COM1:");
            // Kept for the run, not stored: the thing at path is as it was.
            EXPECT_FALSE(profile.WriteProfileString("Settings", "Port", "COM3"));
            EXPECT_EQ(profile.GetProfileString("Settings", "Port", "COM1:"), "COM3");
            EXPECT_EQ(fs::symlink_status(path).type(), before);
        } else {
            EXPECT_EQ(profile.Problem(), "");
            EXPECT_TRUE(profile.WriteProfileInt("Settings", "AutoPort", 0));
            EXPECT_EQ(profile.GetProfileInt("Settings", "AutoPort", 1), 0);
        }
    }
    // Written through the link to the file it names, which keeps its value.
    EXPECT_NE(Slurp(real).find("Port=COM7"), std::string::npos);
    EXPECT_NE(Slurp(real).find("AutoPort=0"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/file-link.ini"));
}

TEST(QtProfile, AnUnreadableStoreIsNamed) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    const std::string path = dir.Path() + "/locked.ini";
    { std::ofstream(path) << "[Settings]\nPort=COM7\n"; }
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    QtProfile profile(QtProfile::IniFile{QString::fromStdString(path)});
    EXPECT_NE(profile.Problem().find("cannot open " + path), std::string::npos)
        << profile.Problem();
    EXPECT_FALSE(profile.WriteProfileString("Settings", "Port", "COM3"));
    ::chmod(path.c_str(), 0600);
    EXPECT_NE(Slurp(path).find("Port=COM7"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
