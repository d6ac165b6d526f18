#pragma once

#include <gtest/gtest.h>

#include <string>

#include "device/UserInterface.h"
#include "tests/support/TempDir.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"

namespace kestrune::test {

// A password table of the test's own, made as the installer makes it, with the administrator
// password kPassword.
class AdminPassword {
public:
    static constexpr const char* kPassword = "Kestrel7";

    AdminPassword() {
        settings_.directory = dir_.Path();
        settings_.scrambleText = BuiltInPasswordScramble();
        settings_.initialAdminPassword = "UNUSED";
        class Quiet final : public MessageBoxes {
            Answer Show(const std::string&, const std::string&, Buttons, Icon) override {
                return Answer::Ok;
            }
        } quiet;
        PasswordTable table(settings_.directory, settings_.scrambleText, "", quiet, false);
        EXPECT_TRUE(table.CreateTable(kPassword));
    }
    const PasswordSettings* Settings() const { return &settings_; }

private:
    TempDir dir_;
    PasswordSettings settings_;
};

}  // namespace kestrune::test
