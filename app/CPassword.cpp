/*
 * Shows the password dialog in login or change mode, fills and focuses its edits from the request,
 * and turns one modal run into a reply whose values are cut to 20 characters.
 */
#include "app/CPassword.h"

#include <QPushButton>

#include "ui_Password.h"

namespace kestrune {

CPassword::CPassword(const PasswordDialogRequest& request, uint8_t& passwordFlag, QWidget* parent)
    : QDialog(parent), ui_(new Ui::PasswordDialog), passwordFlag_(passwordFlag) {
    ui_->setupUi(this);
    // Login mode keeps one relabelled edit; change mode hides Change Password.
    if (request.mode == PasswordMode::Login) {
        ui_->oldLabel->setText(QStringLiteral("Enter Password:"));
        for (QWidget* w :
             {static_cast<QWidget*>(ui_->newLabel), static_cast<QWidget*>(ui_->verifyLabel),
              static_cast<QWidget*>(ui_->newEdit), static_cast<QWidget*>(ui_->verifyEdit)})
            w->hide();
    } else {
        ui_->changeButton->hide();
    }
    ui_->oldEdit->setText(QString::fromStdString(request.oldText));
    ui_->newEdit->setText(QString::fromStdString(request.newText));
    ui_->verifyEdit->setText(QString::fromStdString(request.verifyText));
    // Focus goes to old when no old text is given, to verify when old and new text are given, and
    // to new when only old text is given.
    if (request.oldText.empty())
        ui_->oldEdit->setFocus();
    else if (!request.newText.empty())
        ui_->verifyEdit->setFocus();
    else
        ui_->newEdit->setFocus();

    connect(ui_->changeButton, &QPushButton::clicked, this, [this] {
        // Written through the caller's reference before reject, so exec then returns Rejected with
        // the flag already set.
        passwordFlag_ = 1;
        reject();
    });
    adjustSize();
}

// Defined here, where Ui::PasswordDialog is a complete type, so the unique_ptr can delete it.
CPassword::~CPassword() = default;

QString CPassword::OldValue() const {
    // Longer input is cut: 25 typed characters give the first 20.
    return ui_->oldEdit->text().left(20);
}

QString CPassword::NewValue() const {
    return ui_->newEdit->text().left(20);
}

QString CPassword::VerifyValue() const {
    return ui_->verifyEdit->text().left(20);
}

PasswordDialogReply QtPasswordDialog::Run(const PasswordDialogRequest& request,
                                          uint8_t& passwordFlag) {
    CPassword dialog(request, passwordFlag, parent_);
    PasswordDialogReply reply;
    reply.ok = dialog.exec() == QDialog::Accepted;
    if (reply.ok) {
        reply.oldValue = dialog.OldValue().toStdString();
        reply.newValue = dialog.NewValue().toStdString();
        reply.verifyValue = dialog.VerifyValue().toStdString();
    }
    return reply;
}

}  // namespace kestrune
