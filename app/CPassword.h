#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

#include "users/AccessLevel.h"

namespace Ui {
class PasswordDialog;
}

namespace kestrune {

// The "Password Required" dialog. In login mode it asks for the password and offers "Change
// Password"; in change mode it asks for the old, the new and the verify value.
class CPassword : public QDialog {
    Q_OBJECT
public:
    // passwordFlag: set by "Change Password" (which closes the dialog as cancelled).
    CPassword(const PasswordDialogRequest& request, uint8_t& passwordFlag,
              QWidget* parent = nullptr);
    ~CPassword() override;

    // The edits' values after OK.
    QString OldValue() const;
    QString NewValue() const;
    QString VerifyValue() const;

private:
    std::unique_ptr<Ui::PasswordDialog> ui_;
    uint8_t& passwordFlag_;
};

// The password dialog of the running program: each Run opens a modal CPassword over parent.
class QtPasswordDialog : public PasswordDialog {
public:
    explicit QtPasswordDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    PasswordDialogReply Run(const PasswordDialogRequest& request, uint8_t& passwordFlag) override;

private:
    QWidget* parent_;
};

}  // namespace kestrune
