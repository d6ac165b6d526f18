// The numeric edits of the System Config and Radio Config pages on the offscreen platform: what
// the keyboard can type into them and where the caret stays. No device is needed.
#include <QLineEdit>
#include <QTest>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/radio/CRadioConfigPage.h"
#include "app/pages/sysconfig/CSystemConfigPageBase.h"
#include "device/DeviceRecord.h"
#include "radio/RadioFields.h"
#include "sysconfig/FamilyTraits.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {

// Each private slot is run by QTEST_MAIN as a separate test. Each builds a model and its page and
// shows it, so key clicks reach real line edits.
class NumericEntryViewTest : public QObject {
    Q_OBJECT

private slots:
    void ioClientEditsKeepTheCaretWhereTheUserTypes() {
        DeviceRecord record(RadioKey{});
        record.SetFamilyIndex(kIoClientFamily);
        record.SetModbusAddress(100);
        record.SetHostTimeout(100);
        SystemConfigModel model(kIoClientFamily);
        model.ShowValues(record);
        test::ScriptedMessageBoxes messages;
        CSystemConfigPage3 page(model, messages);
        page.show();
        // Both edits start at 100 and get the same typing. Afterwards the byte-sized address is
        // flagged invalid, while the 16-bit timeout takes the value.
        for (int id : {sysconfig_ids::kModbusAddress, sysconfig_ids::kHostTimeout}) {
            auto* edit = qobject_cast<QLineEdit*>(FindControl(&page, id));
            QVERIFY(edit);
            QCOMPARE(edit->text(), QStringLiteral("100"));
            // "25" typed after the "1": 12500, the caret after the "5".
            edit->setFocus();
            // With the caret after the 1 in "100", the two digits go in between, giving "12500"
            // with the caret at position 3.
            edit->setCursorPosition(1);
            QTest::keyClicks(edit, "25");
            QCOMPARE(edit->text(), QStringLiteral("12500"));
            QCOMPARE(edit->cursorPosition(), 3);
            // Letters, the sign and the point are not taken.
            QTest::keyClicks(edit, "a-.");
            QCOMPARE(edit->text(), QStringLiteral("12500"));
        }
        QCOMPARE(model.address.Text(), std::string("12500"));
        // 12500 is beyond a byte, so the model flags the address and the binder marks the control
        // with its invalid property.
        QVERIFY(model.address.IsInvalid());
        QVERIFY(FindControl(&page, sysconfig_ids::kModbusAddress)
                    ->property(Binder::kInvalidProperty)
                    .toBool());
        QCOMPARE(model.hostTimeout.GetValue(), uint16_t{12500});
    }

    void radioNumberEditsTakeDigitsOnly() {
        DeviceRecord record(RadioKey{});
        record.SetRadioImage(RadioImage::Defaults(RadioKey{}));
        radio::RadioConfigForm form(record);
        form.ShowImage();
        test::ScriptedMessageBoxes messages;
        CRadioConfigPage page(form, messages);
        page.show();
        // The network ID edit has all its text selected, so typing replaces it. Only the digits 4
        // and 2 are taken, giving 42, which reaches the form's values with no flag and no message.
        auto* edit = page.Controls().Control<QLineEdit>(radio::id::kNetworkId);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "x-4.2");
        QCOMPARE(edit->text(), QStringLiteral("42"));
        QCOMPARE(form.Values().Get(radio::id::kNetworkId), 42);
        QVERIFY(!edit->property(Binder::kInvalidProperty).toBool());
        QVERIFY(messages.shown.empty());
    }
};

}  // namespace kestrune

QTEST_MAIN(kestrune::NumericEntryViewTest)
#include "NumericEntryViewTest.moc"
