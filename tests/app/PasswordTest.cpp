// The password dialog and the user level on the main sheet.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/CPassword.h"
#include "tests/app/AppTestSupport.h"
#include "users/PasswordSettings.h"

namespace kestrune::test {

namespace {

// A page that remembers every level it was handed.
class LevelPage : public CMyPropertyPage, public RestrictedLevelPage {
public:
    using CMyPropertyPage::CMyPropertyPage;
    // Appends each level in call order, so the test can check both how many calls came and their
    // sequence.
    void SetRestricted(bool restricted) override { calls.push_back(restricted); }
    std::vector<bool> calls;
};

// Four of the seven pages are LevelPage. Only those receive SetRestricted, and the startup test
// expects exactly four of them.
std::vector<CMyPropertyPage*> PagesWithLevels(const SheetServices&) {
    return {new LevelPage(168, "System Config"),
            new LevelPage(11236, "Radio Config"),
            new CMyPropertyPage(11231, "Network View"),
            new LevelPage(130, "PC Port"),
            new CMyPropertyPage(11229, "Flash Loader"),
            new LevelPage(235, "PIC Loader"),
            new CMyPropertyPage(175, "Test")};
}

// The built-in initial admin password, as a QString for typing into the dialog.
QString Admin() {
    return QString::fromStdString(BuiltInInitialAdminPassword());
}

// A dialog step: type into the edits (old, new, verify; null leaves one alone), then press id.
ModalDriver::Step Type(QString oldValue, QString newValue, QString verifyValue, int button,
                       std::vector<QString>* seenModes = nullptr) {
    // The lambda captures by value, so the step still holds its texts when the driver runs it
    // later.
    return [=](QWidget* modal) {
        // The old-password label's text shows which mode the dialog opened in: "Enter Password:"
        // for login, "Old Password" for change.
        if (seenModes)
            seenModes->push_back(
                qobject_cast<QLabel*>(FindControl(modal, ctl::kOldPasswordLabel))->text());
        const std::pair<int, QString> edits[] = {{ctl::kOldPasswordEdit, oldValue},
                                                 {ctl::kNewPasswordEdit, newValue},
                                                 {ctl::kVerifyPasswordEdit, verifyValue}};
        // A null QString, passed as {}, leaves that edit as it is, while an empty "" would clear
        // it. This lets a step keep texts the dialog kept from its last opening.
        for (const auto& [id, text] : edits)
            if (!text.isNull())
                qobject_cast<QLineEdit*>(FindControl(modal, id))->setText(text);
        qobject_cast<QPushButton*>(FindControl(modal, button))->click();
    };
}

}  // namespace

class PasswordTest : public QObject {
    Q_OBJECT
private slots:
    void loginModeAsksForThePasswordOnly() {
        uint8_t flag = 0;
        // The flag is passed by reference, and the Change Password button sets it to 1.
        CPassword dialog({PasswordMode::Login, "", "", ""}, flag);
        dialog.show();
        auto* label = qobject_cast<QLabel*>(FindControl(&dialog, ctl::kOldPasswordLabel));
        QCOMPARE(label->text(), QString("Enter Password:"));
        QCOMPARE(dialog.windowTitle(), QString("Password Required"));
        for (int hidden : {ctl::kNewPasswordLabel, ctl::kVerifyPasswordLabel, ctl::kNewPasswordEdit,
                           ctl::kVerifyPasswordEdit})
            QVERIFY2(!FindControl(&dialog, hidden)->isVisible(),
                     qPrintable(QString::number(hidden)));
        QVERIFY(FindControl(&dialog, ctl::kChangePasswordButton)->isVisible());
        auto* edit = qobject_cast<QLineEdit*>(FindControl(&dialog, ctl::kOldPasswordEdit));
        // Input is limited to 20 characters and masked, and focus starts on this edit.
        QCOMPARE(edit->maxLength(), 20);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.focusWidget(), edit);

        // "Change Password" sets the flag and closes the dialog as cancelled.
        qobject_cast<QPushButton*>(FindControl(&dialog, ctl::kChangePasswordButton))->click();
        QCOMPARE(flag, uint8_t(1));
        // The flag, not the dialog result, tells the caller to reopen the dialog in change mode.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Focus goes to the first empty edit, in the order old, new, verify.
    void changeModeFocus_data() {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("focused");
        QTest::newRow("nothing yet") << ""
                                     << "" << ctl::kOldPasswordEdit;
        QTest::newRow("old given") << "OLD"
                                   << "" << ctl::kNewPasswordEdit;
        QTest::newRow("old and new given") << "OLD"
                                           << "NEW" << ctl::kVerifyPasswordEdit;
    }
    void changeModeFocus() {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, focused);
        uint8_t flag = 0;
        // The old and new texts come from the row and the verify text starts empty, so the focus
        // rule decides which edit is active.
        CPassword dialog({PasswordMode::Change, oldText.toStdString(), newText.toStdString(), ""},
                         flag);
        dialog.show();
        QCOMPARE(qobject_cast<QLabel*>(FindControl(&dialog, ctl::kOldPasswordLabel))->text(),
                 QString("Old Password"));
        for (int shown : {ctl::kNewPasswordLabel, ctl::kVerifyPasswordLabel, ctl::kNewPasswordEdit,
                          ctl::kVerifyPasswordEdit})
            QVERIFY(FindControl(&dialog, shown)->isVisible());
        // In change mode the Change Password button is hidden, while the new and verify fields are
        // shown.
        QVERIFY(!FindControl(&dialog, ctl::kChangePasswordButton)->isVisible());
        QCOMPARE(ControlIdOf(dialog.focusWidget()), focused);
        QCOMPARE(qobject_cast<QLineEdit*>(FindControl(&dialog, ctl::kOldPasswordEdit))->text(),
                 oldText);
        QCOMPARE(qobject_cast<QLineEdit*>(FindControl(&dialog, ctl::kNewPasswordEdit))->text(),
                 newText);
    }

    void startsRestrictedAndWrongTwiceThenRightGrantsAdmin() {
        AppHarness h;
        AppOptions options = h.Options();
        options.pages = PagesWithLevels;
        // The profile names kDeadPort and sets AutoPort to 0 before Start, so the sheet comes up
        // without a device.
        h.profile.WriteProfileString("Settings", "Port", AppHarness::kDeadPort);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        QVERIFY(h.Start(options));
        auto* level = h.Control<QComboBox>(ctl::kLevelList);
        // The sheet starts at the restricted level, and each level page is told so exactly once,
        // with true.
        QCOMPARE(level->currentText(), QString("Restricted Use"));
        std::vector<LevelPage*> levelPages;
        for (int i = 0; i < h.Sheet().PageCount(); ++i)
            if (auto* page = dynamic_cast<LevelPage*>(h.Sheet().Page(i)))
                levelPages.push_back(page);
        QCOMPARE(levelPages.size(), size_t(4));
        for (LevelPage* page : levelPages)
            QCOMPARE(page->calls, std::vector<bool>{true});
        // Startup messages are dropped, so only the password messages are compared below.
        h.messages.shown.clear();

        std::vector<QString> modes;
        // The driver answers each modal dialog with the next step in order. Done reports how many
        // steps have been used.
        ModalDriver driver({Type("wrong", {}, {}, ctl::kOkButton, &modes),
                            Type("Wrong2", {}, {}, ctl::kOkButton, &modes),
                            Type(Admin().toLower(), {}, {}, ctl::kOkButton, &modes)});
        // Choosing index 0 (Admin) opens the dialog. Each wrong password shows a message and
        // reopens the dialog, which gives three openings for three steps.
        level->setCurrentIndex(0);
        QCOMPARE(driver.Done(), size_t(3));
        QCOMPARE(modes, (std::vector<QString>(3, "Enter Password:")));
        // The message text must match exactly, including its trailing spaces.
        QCOMPARE(h.messages.Texts(), (std::vector<std::string>(2, "Incorrect Password!!!      ")));
        QCOMPARE(level->currentText(), QString("Admin"));
        QCOMPARE(h.Sheet().Level(), AccessLevel::Admin);
        for (LevelPage* page : levelPages)
            QCOMPARE(page->calls, (std::vector<bool>{true, false}));

        // The first opening made the table: one record, nothing in clear.
        QFile table(QDir(h.folder.path()).filePath("VARNEXPSTD.TBL"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QByteArray bytes = table.readAll();
        // The table holds one record of 84 bytes. Neither the word admin nor the password appears
        // in it, in either case.
        QCOMPARE(bytes.size(), 84);
        QVERIFY(!bytes.toLower().contains("admin"));
        QVERIFY(!bytes.toUpper().contains(Admin().toUpper().toUtf8()));

        // Granted: down and up again needs no dialog.
        level->setCurrentIndex(1);
        level->setCurrentIndex(0);
        QCOMPARE(driver.Done(), size_t(3));
        QCOMPARE(level->currentText(), QString("Admin"));
        // Each level change is passed on, giving true then false again for the down and up.
        QCOMPARE(levelPages[0]->calls, (std::vector<bool>{true, false, true, false}));
    }

    void changePasswordThenMismatchingVerifyKeepsTheLogin() {
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", AppHarness::kDeadPort);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        QVERIFY(h.Start());
        h.messages.shown.clear();
        auto* level = h.Control<QComboBox>(ctl::kLevelList);

        std::vector<QString> modes;
        // -1 stays only if the third dialog never opens.
        int focusAtReopen = -1;
        ModalDriver driver({
            Type({}, {}, {}, ctl::kChangePasswordButton, &modes),   // "Change Password"
            Type(Admin(), "new1", "new2", ctl::kOkButton, &modes),  // verify differs
            [&](QWidget* modal) {                                   // reopened: look, then cancel
                focusAtReopen = ControlIdOf(modal->focusWidget());
                Type({}, {}, {}, 2, &modes)(modal);
            },
        });
        level->setCurrentIndex(0);
        QCOMPARE(driver.Done(), size_t(3));
        QCOMPARE(modes, (std::vector<QString>{"Enter Password:", "Old Password", "Old Password"}));
        // Focus on the verify edit shows that the old and new texts were kept on reopening.
        QCOMPARE(focusAtReopen, ctl::kVerifyPasswordEdit);
        QCOMPARE(h.messages.Texts(), std::vector<std::string>{"New password does not verify!!!"});
        // Cancelling the change leaves the level at Restricted Use.
        QCOMPARE(level->currentText(), QString("Restricted Use"));

        // The login held: Admin now needs no password.
        level->setCurrentIndex(0);
        QCOMPARE(driver.Done(), size_t(3));
        QCOMPARE(level->currentText(), QString("Admin"));
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::PasswordTest)
#include "PasswordTest.moc"
