#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "device/UserInterface.h"
#include "users/AccessLevel.h"

namespace kestrune::test {

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("kestrune-users-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Message boxes that remember what they showed and answer OK.
class RecordingMessages : public MessageBoxes {
public:
    struct Shown {
        std::string text;
        std::string caption;
        Icon icon;
    };
    Answer Show(const std::string& text, const std::string& caption, Buttons, Icon icon) override {
        shown.push_back({text, caption, icon});
        return Answer::Ok;
    }
    std::vector<Shown> shown;
};

// A password dialog that answers from a script and records how it was opened.
class ScriptedPasswordDialog : public PasswordDialog {
public:
    struct Step {
        enum Kind { Ok, Cancel, ChangePassword };
        Step(Kind k, std::string o = "", std::string n = "", std::string v = "")
            : kind(k), oldValue(std::move(o)), newValue(std::move(n)), verifyValue(std::move(v)) {}
        Kind kind;
        std::string oldValue, newValue, verifyValue;
    };
    PasswordDialogReply Run(const PasswordDialogRequest& request, uint8_t& flag) override {
        opened.push_back(request);
        flagAtOpening.push_back(flag);
        EXPECT_FALSE(script.empty()) << "unexpected password dialog";
        if (script.empty())
            return {};
        Step step = script.front();
        script.pop_front();
        if (step.kind == Step::ChangePassword)
            flag = 1;
        return {step.kind == Step::Ok, step.oldValue, step.newValue, step.verifyValue};
    }
    std::deque<Step> script;
    std::vector<PasswordDialogRequest> opened;
    std::vector<uint8_t> flagAtOpening;
};

// A table file of the given kind made at a path; the kinds below are no regular file, and each
// would crash, block or read without bound if the table were simply opened.
struct TableMaker {
    const char* name;
    void (*make)(const std::filesystem::path&);
};
inline std::vector<TableMaker> NotRegularTables() {
    return {
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"/dev/zero",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
}

inline constexpr const char* kScramble = "0123456789abcdefghij";
inline constexpr const char* kInitialPassword = "Start123";

}  // namespace kestrune::test
