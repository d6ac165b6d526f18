#pragma once

#include <cstdint>
#include <string>

#include "device/UserInterface.h"
#include "users/PasswordTable.h"

namespace kestrune {

// The user levels, as the level list orders them.
enum class AccessLevel : int { Admin = 0, Restricted = 1 };

// The password dialog as the level change sees it. Login mode asks for the password (and
// offers "Change Password"); change mode asks for the old, new and verify values.
enum class PasswordMode : int { Change = 0, Login = 1 };

struct PasswordDialogRequest {
    PasswordMode mode = PasswordMode::Login;
    // Texts the edits show at opening: old (1216), new (1218), verify (1217).
    std::string oldText;
    std::string newText;
    std::string verifyText;
};

struct PasswordDialogReply {
    bool ok = false;  // OK pressed; false for Cancel and for "Change Password"
    std::string oldValue;
    std::string newValue;
    std::string verifyValue;
};

class PasswordDialog {
public:
    virtual ~PasswordDialog() = default;
    // Shows the dialog modally. "Change Password" sets passwordFlag and answers as cancelled.
    virtual PasswordDialogReply Run(const PasswordDialogRequest& request,
                                    uint8_t& passwordFlag) = 0;
};

// The access level change of the main sheet's level list: "Admin" needs the administrator
// password once per run; the same dialog lets the administrator set a new password.
class AccessLevelSwitch {
public:
    static constexpr const char* kIncorrectPasswordText = "Incorrect Password!!!      ";
    static constexpr const char* kNoVerifyText = "New password does not verify!!!";
    static constexpr const char* kAcceptedText = "New password accepted";
    static constexpr const char* kNotStoredText =
        "The new password could not be stored in the password table.\n"
        "The old password stays in force.";
    static constexpr const char* kAdminUserName = "admin";

    // passwordFlag: the application's flag that the dialog's "Change Password" sets.
    AccessLevelSwitch(PasswordTable& table, PasswordDialog& dialog, MessageBoxes& messages,
                      uint8_t& passwordFlag)
        : table_(table), dialog_(dialog), messages_(messages), passwordFlag_(passwordFlag) {}

    // The level that results from choosing listIndex (0 "Admin", 1 "Restricted Use") in the
    // level list. Restricted when the user cancelled the password dialog: the list must then
    // show "Restricted Use" again.
    AccessLevel Choose(int listIndex);

    bool AdminGranted() const { return adminGranted_; }

private:
    AccessLevel AskForAdmin();
    void Warn(const char* text);

    PasswordTable& table_;
    PasswordDialog& dialog_;
    MessageBoxes& messages_;
    uint8_t& passwordFlag_;
    bool adminGranted_ = false;
};

}  // namespace kestrune
