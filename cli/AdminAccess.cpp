/*
 * Checks the administrator password before a command does anything that needs the Admin level. The
 * constructor takes the password flags out of the command line. Grant() decides once, on its first
 * call, and remembers the answer. It finds the password table from the test's settings or the
 * utility's own, refuses at once when no table file is there, and otherwise reads the password and
 * checks it against the table's Admin user. ReadPassword() takes the password either as one line
 * of standard input or hidden from the terminal.
 */
#include "cli/AdminAccess.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/UtilityProfile.h"
#include "link/transport/Terminal.h"

#if KESTRUNE_PASSWORD_TABLE
#include "users/AccessLevel.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"
#endif

namespace kestrune::cli {

namespace {

#if KESTRUNE_PASSWORD_TABLE
// The table's messages (why it cannot be read) go to standard error.
class ErrorMessages final : public MessageBoxes {
public:
    explicit ErrorMessages(std::ostream& err) : err_(err) {}
    // Every message is answered Ok, whatever its buttons. The caption is dropped, so only the text
    // reaches standard error.
    Answer Show(const std::string& text, const std::string&, Buttons, Icon) override {
        err_ << "kestrune: " << text << "\n";
        return Answer::Ok;
    }

private:
    std::ostream& err_;
};

// The utility's own choice of the table: its system folder, or in a development build what
// its profile and the environment say.
PasswordSettings UtilityPasswordSettings() {
    // When the utility's profile cannot be opened, an empty in-memory profile stands in, so the
    // choice rests on the folder and the environment alone.
    std::string error;
    std::unique_ptr<Profile> profile = OpenUtilityProfile(std::nullopt, error);
    MemoryProfile none;
    return ChoosePasswordSettings(profile ? *profile : none, UtilityFolder(),
                                  [](const char* name) { return std::getenv(name); });
}
#endif

}  // namespace

// The flags are removed here so that a later Args::Finish does not report them as unexpected.
// --password-stdin alone also counts as asking for Admin.
AdminAccess::AdminAccess(const char* commandName, Args& args, CommandContext& context)
    : name_(commandName), context_(context) {
    fromStdin_ = args.Flag("--password-stdin");
    asked_ = args.Flag("--admin") || fromStdin_;
}

bool AdminAccess::ReadPassword(const std::string& what, std::string& password) {
    if (fromStdin_) {
        // A Windows line ending ("secret\r\n") is reduced to "secret" so it matches the table. An
        // empty line is still accepted as an empty password.
        if (context_.in && std::getline(*context_.in, password)) {
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            return true;
        }
        context_.err << "kestrune " << name_ << ": --password-stdin: no password on standard "
                     << "input\n";
        return false;
    }
    // Prompting needs both the process's own std::cin and a terminal. Piped input, or a stream a
    // test put in its place, is refused unless --password-stdin was given.
    if (context_.in == &std::cin && context_.inIsTerminal) {
        context_.err << "Administrator password (" << what << "): " << std::flush;
        const bool read = ReadHiddenLine(password);
        // Ends the prompt line, since the typed password is not echoed back.
        context_.err << "\n";
        return read;
    }
    context_.err << "kestrune " << name_ << ": " << what
                 << " needs the Admin level: type the administrator password on a terminal, "
                    "or give it on standard input with --password-stdin\n";
    return false;
}

bool AdminAccess::Grant(const std::string& what) {
    // Later calls return the first decision without asking again, a refusal included.
    if (decided_)
        return granted_;
    decided_ = true;
#if KESTRUNE_PASSWORD_TABLE
    const PasswordSettings settings =
        context_.passwords ? *context_.passwords : UtilityPasswordSettings();
    ErrorMessages messages(context_.err);
    // The tool never makes a table: it only reads the one the installer made.
    PasswordTable table(settings.directory, settings.scrambleText, settings.initialAdminPassword,
                        messages, false);
    std::error_code ec;
    // symlink_status does not follow a link, so a link at the table's path counts as present and
    // is left for the table to judge. An error getting the status counts as no table.
    if (!std::filesystem::exists(std::filesystem::symlink_status(table.Path(), ec))) {
        context_.err << "kestrune " << name_ << ": " << what << " needs the Admin level. "
                     << table.NoTableText() << "\n";
        return false;
    }
    std::string password;
    // The password is only asked once a table exists to check it against.
    if (!ReadPassword(what, password))
        return false;
    if (!table.CheckLogin(AccessLevelSwitch::kAdminUserName, password, false)) {
        // The table's own error, such as one from reading it, is reported in place of a plain
        // wrong-password message.
        context_.err << "kestrune " << name_ << ": "
                     << (table.TableError().empty() ? "Incorrect Password!!!" : table.TableError())
                     << " (" << what << " needs the Admin level); nothing was changed\n";
        return false;
    }
    granted_ = true;
    return true;
#else
    // Without the table support, every request for Admin is refused.
    context_.err << "kestrune " << name_ << ": " << what
                 << " needs the Admin level, and this build has no password table to check "
                    "the administrator password against\n";
    return false;
#endif
}

}  // namespace kestrune::cli
