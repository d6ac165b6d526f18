#pragma once

#include <string>

#include "cli/Args.h"
#include "cli/Command.h"

namespace kestrune::cli {

// The "Admin" user level for one command. The tool honours the configuration utility's levels:
// whatever the utility allows only at "Admin" (the radio fields a restricted user cannot edit
// and the encryption key, the routing switch, the EEPROM viewer, erasing, restarting and
// loading the I/O coprocessor) needs the administrator password of the utility's password
// table. The password is asked on the terminal without echo, or read as one line of standard
// input with --password-stdin (for scripts); with neither, nothing restricted is done.
class AdminAccess {
public:
    // Takes --password-stdin and --admin out of args.
    AdminAccess(const char* commandName, Args& args, CommandContext& context);

    // The command line asked for the Admin level (--admin or --password-stdin).
    bool Asked() const { return asked_; }

    // True when the administrator password was given and is the password table's: asked at
    // the first call only. Otherwise false after saying on standard error why, and that what
    // (a few words: "changing Mode") needs the Admin level.
    bool Grant(const std::string& what);

    // The options and exit status, for the commands' help texts.
    static constexpr const char* kHelp =
        "  --password-stdin  read the administrator password from standard input (one line);\n"
        "                    otherwise it is asked on the terminal when it is needed\n";

private:
    bool ReadPassword(const std::string& what, std::string& password);

    std::string name_;
    CommandContext& context_;
    bool fromStdin_ = false;
    bool asked_ = false;
    bool decided_ = false;
    bool granted_ = false;
};

}  // namespace kestrune::cli
