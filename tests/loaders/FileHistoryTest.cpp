// The loader tabs' file history as the profile keeps it.
#include <gtest/gtest.h>

#include "link/Profile.h"
#include "loaders/pic/FileHistory.h"

namespace kestrune {
namespace {

TEST(FileHistory, ChosenFilesGoToTheTopOnceAndSixAreKept) {
    MemoryProfile profile;
    FileHistory history("PicFile");
    history.Load(profile);
    EXPECT_TRUE(history.Entries().empty());
    for (const char* f : {"/a.hex", "/b.hex", "/c.hex", "/d.hex", "/e.hex", "/f.hex"})
        history.Choose(f);
    history.Choose("/C.HEX");  // the same file in other case: one entry, at the top
    EXPECT_EQ(history.Entries(), (std::vector<std::string>{"/C.HEX", "/f.hex", "/e.hex", "/d.hex",
                                                           "/b.hex", "/a.hex"}));
    history.Choose("/g.hex");  // a seventh file drops the oldest
    EXPECT_EQ(history.Entries().size(), 6u);
    EXPECT_EQ(history.Entries().back(), "/b.hex");
    history.Select(2);
    EXPECT_EQ(history.Selected(), "/f.hex");
    history.Save(profile);
    EXPECT_EQ(profile.GetProfileString("Settings", "PicFile", ""), "/f.hex");
    EXPECT_EQ(profile.GetProfileString("Settings", "PicFile6", ""), "/b.hex");
    EXPECT_EQ(profile.GetProfileString("Settings", "PicFile7", "x"), "");

    // Read back: the list up to the empty value, the stored selection.
    profile.WriteProfileString("Settings", "PicFile3", "");
    FileHistory again("PicFile");
    again.Load(profile);
    EXPECT_EQ(again.Entries(), (std::vector<std::string>{"/g.hex", "/C.HEX"}));
    EXPECT_EQ(again.Selected(), "/g.hex");  // "/f.hex" is no longer listed: the first entry
}

}  // namespace
}  // namespace kestrune
