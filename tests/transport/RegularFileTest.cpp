/*
 * Checks WriteRegularFile against a table of what already stands at the target. A new name or a
 * regular file must end up holding the new text, while a folder, a missing parent folder, a
 * symbolic link and a FIFO must be refused with an error message and left as they were. Each case
 * runs in its own temporary folder, and counting the folder's entries after the write shows that
 * no temporary file stays behind. A second test checks that a replaced file keeps its owner-only
 * permissions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "link/transport/RegularFile.h"
#include "tests/support/TempDir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" byte for byte; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts only the folder's direct entries.
size_t EntryCount(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// What stands at the target before the write, whether the write may replace it, and what must
// hold afterwards besides "no temporary file is left".
struct Case {
    const char* name;
    const char* target;  // inside the test's folder
    std::function<void(const fs::path& dir, const fs::path& target)> before;
    bool written;
    std::function<void(const fs::path& dir, const fs::path& target)> after;
};

TEST(RegularFile, WritesWholeOntoANewNameOrARegularFileOnly) {
    const Case cases[] = {
        {"a new name", "file.cfg", [](const fs::path&, const fs::path&) {}, true,
         [](const fs::path&, const fs::path& target) { EXPECT_EQ(Slurp(target), "new\r\n"); }},
        {"a regular file", "file.cfg",
         [](const fs::path&, const fs::path& target) { std::ofstream(target) << "old, longer"; },
         true,
         [](const fs::path&, const fs::path& target) { EXPECT_EQ(Slurp(target), "new\r\n"); }},
        {"a folder", "file.cfg",
         [](const fs::path&, const fs::path& target) { fs::create_directory(target); }, false,
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_directory(target)); }},
        {"a missing folder on the way", "missing/file.cfg", [](const fs::path&, const fs::path&) {},
         false, [](const fs::path&, const fs::path&) {}},
#ifndef _WIN32
        {"a symbolic link to a regular file", "file.cfg",
         [](const fs::path& dir, const fs::path& target) {
             // Following the link would overwrite "kept", so the check afterwards shows the link
             // was not written through.
             std::ofstream(dir / "elsewhere") << "kept";
             fs::create_symlink(dir / "elsewhere", target);
         },
         false,
         [](const fs::path& dir, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(target));
             EXPECT_EQ(Slurp(dir / "elsewhere"), "kept");
         }},
        {"a FIFO", "file.cfg",
         [](const fs::path&, const fs::path& target) {
             ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
         },
         false,
         [](const fs::path&, const fs::path& target) {
             EXPECT_EQ(fs::status(target).type(), fs::file_type::fifo);
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        const fs::path dir = temp.Path();
        const fs::path target = dir / c.target;
        c.before(dir, target);
        // Counted after the setup: a new name goes from 0 to 1 entry, a replaced regular file
        // stays at 1, and the refused missing-folder case stays at 0.
        const size_t entries = EntryCount(dir);
        std::string error;
        // The error text must be empty exactly when the write succeeds.
        EXPECT_EQ(WriteRegularFile(target.string(), "new\r\n", error), c.written);
        EXPECT_EQ(error.empty(), c.written) << error;
        c.after(dir, target);
        // Nothing half written stays beside it.
        EXPECT_EQ(EntryCount(dir), entries + (c.written && entries == 0 ? 1 : 0));
    }
}

#ifndef _WIN32
TEST(RegularFile, AReplacedFileKeepsItsPermissions) {
    test::TempDir temp;
    const fs::path target = fs::path(temp.Path()) / "private.cfg";
    std::ofstream(target) << "old";
    // Mode 0600 lets the check below tell whether the replacement carried the old permissions
    // over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    std::string error;
    ASSERT_TRUE(WriteRegularFile(target.string(), "new", error)) << error;
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

}  // namespace
}  // namespace kestrune
