/*
 * Turns a choice in the level list into an access level, asking for the administrator password the
 * first time Admin is chosen in a run. AskForAdmin loops over the password dialog until it can
 * return a level. In login mode it checks the typed value against the table's "admin" record. The
 * dialog's "Change Password" button sets the shared flag, and the loop then reopens the dialog in
 * change mode. Once the old value matches, Admin is granted, and equal new and verify values are
 * stored as the new password.
 */
#include "users/AccessLevel.h"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

// Works on a copy byte by byte; the cast to unsigned char keeps toupper defined for bytes above
// 127.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return text;
}

}  // namespace

// Once adminGranted_ is set, index 0 returns Admin without a dialog; every other index, such as 1
// or -1, gives Restricted.
AccessLevel AccessLevelSwitch::Choose(int listIndex) {
    if (listIndex == static_cast<int>(AccessLevel::Admin) && !adminGranted_)
        return AskForAdmin();
    return listIndex == static_cast<int>(AccessLevel::Admin) ? AccessLevel::Admin
                                                             : AccessLevel::Restricted;
}

void AccessLevelSwitch::Warn(const char* text) {
    // Uses a one-space caption rather than the shared caption.
    messages_.Show(text, " ", MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Warning);
}

AccessLevel AccessLevelSwitch::AskForAdmin() {
    // Without a table no password can be right: say how the table is made instead of asking.
    if (!table_.EnsurePasswordTable()) {
        messages_.Show(table_.NoTableText(), messages_.Caption(), MessageBoxes::Buttons::Ok,
                       MessageBoxes::Icon::Warning);
        return AccessLevel::Restricted;
    }
    // One request lives across loop passes, so its mode and texts carry over to the next opening.
    PasswordDialogRequest request;
    request.mode = PasswordMode::Login;
    while (true) {
        // Opening the dialog: the table exists from now on; login mode starts with the
        // "Change Password" request cleared.
        table_.EnsurePasswordTable();
        // Clears any stale "Change Password" request before a login opening; in change mode the
        // flag is left as it is.
        if (request.mode == PasswordMode::Login)
            passwordFlag_ = 0;
        const PasswordDialogReply reply = dialog_.Run(request, passwordFlag_);
        if (!reply.ok) {
            // Cancel with the flag set means "Change Password" was pressed, so the dialog reopens
            // in change mode; a plain Cancel gives Restricted.
            if (passwordFlag_) {
                passwordFlag_ = 0;
                request.mode = PasswordMode::Change;
                continue;
            }
            return AccessLevel::Restricted;
        }
        const std::string oldValue = Upper(reply.oldValue);
        const std::string newValue = Upper(reply.newValue);
        const std::string verifyValue = Upper(reply.verifyValue);
        // showMessage is false so the table shows no box of its own; the warnings come from this
        // loop.
        if (!table_.CheckLogin(kAdminUserName, oldValue, false)) {
            // A table that cannot be read rejects every password: say so instead of blaming
            // the password and asking again.
            if (!table_.TableError().empty()) {
                messages_.Show(table_.TableError(), messages_.Caption(), MessageBoxes::Buttons::Ok,
                               MessageBoxes::Icon::Warning);
                return AccessLevel::Restricted;
            }
            // Clears the texts so a rejected value is not shown again when the dialog reopens.
            request.oldText.clear();
            request.newText.clear();
            Warn(kIncorrectPasswordText);
            continue;
        }
        // Set as soon as the old value matches, before the new values are looked at.
        adminGranted_ = true;
        request.oldText = oldValue;
        // Both empty means a plain login with nothing to store.
        if (!newValue.empty() || !verifyValue.empty()) {
            if (newValue != verifyValue) {
                request.newText = newValue;
                Warn(kNoVerifyText);
                continue;
            }
            // Writes to the record CheckLogin just remembered. A failure still returns Admin, and
            // the old password stays in force.
            if (table_.StorePassword(newValue))
                messages_.Show(kAcceptedText, messages_.Caption(), MessageBoxes::Buttons::Ok,
                               MessageBoxes::Icon::None);
            else
                messages_.Show(kNotStoredText, messages_.Caption(), MessageBoxes::Buttons::Ok,
                               MessageBoxes::Icon::Error);
        }
        return AccessLevel::Admin;
    }
}

}  // namespace kestrune
