// kestrune-passwd: sets the first administrator password of the configuration utility at
// installation, by creating the password table in the system folder. Run it as a user who may
// write that folder (an administrator); it never replaces a table that exists.
//
//   kestrune-passwd --init [--dir FOLDER]
//
// The password is read twice from the terminal without echo (or two lines from standard input
// when that is not a terminal).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "link/transport/Terminal.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"

namespace {

constexpr size_t kMaxPassword = 20;  // what the password dialog's edits take

class PrintedMessages final : public kestrune::MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string&, Buttons, Icon) override {
        std::cerr << text << '\n';
        return Answer::Ok;
    }
};

bool ReadSecret(const char* prompt, std::string& secret) {
    const bool terminal = kestrune::IsTerminal(kestrune::StandardStream::Input);
    if (terminal)
        std::cerr << prompt << std::flush;
    const bool read = kestrune::ReadHiddenLine(secret);
    if (terminal)
        std::cerr << '\n';
    return read;
}

int Usage() {
    std::cerr << "usage: kestrune-passwd --init [--dir FOLDER]\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool init = false;
    std::filesystem::path folder = kestrune::ThisPasswordBuild().systemDirectory;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--init") == 0)
            init = true;
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            folder = argv[++i];
        else
            return Usage();
    }
    if (!init || folder.empty())
        return Usage();

    PrintedMessages messages;
    kestrune::PasswordTable table(folder, kestrune::BuiltInPasswordScramble(), "", messages, false);
    std::error_code ec;
    if (std::filesystem::exists(table.Path(), ec)) {
        std::cerr << "kestrune-passwd: " << table.Path().string()
                  << " exists; the administrator changes the password in the program\n";
        return 1;
    }
    std::string password;
    std::string again;
    if (!ReadSecret("First administrator password: ", password) ||
        !ReadSecret("The same again: ", again))
        return Usage();
    if (password.empty() || password.size() > kMaxPassword) {
        std::cerr << "kestrune-passwd: the password needs 1 to " << kMaxPassword << " characters\n";
        return 1;
    }
    if (password != again) {
        std::cerr << "kestrune-passwd: the two passwords differ\n";
        return 1;
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "kestrune-passwd: " << folder.string()
                  << " is not a folder; the installer makes it\n";
        return 1;
    }
    if (!table.CreateTable(password)) {
        std::cerr << "kestrune-passwd: cannot create " << table.Path().string() << ": "
                  << std::strerror(errno) << '\n';
        return 1;
    }
    std::cout << table.Path().string() << '\n';
    return 0;
}
