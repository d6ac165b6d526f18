// The PC Port tab's view on the offscreen platform, over a quiet line: what the controls show
// on a first start, typing in the log window, leaving and coming back, the route picture.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtTest>

#include "app/pages/console/CCommEditCtrl.h"
#include "app/pages/console/MyCommDialog.h"
#include "console/LogFileWriter.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "tests/console/QuietLine.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune::test {

// Each private slot is run by Qt Test as one test case, and each slot builds its own Rig, so no
// state carries from one case to the next.
class PcPortPageTest : public QObject {
    Q_OBJECT
private:
    // Returns the first child of type W, in findChildren order, whose "controlId" property equals
    // id, or nullptr when none matches; a child with no such property reads as 0.
    template <class W>
    W* Control(QWidget& page, int id) {
        for (W* w : page.findChildren<W*>()) {
            if (w->property("controlId").toInt() == id)
                return w;
        }
        return nullptr;
    }

    // What the tab works with: a device record on a quiet line named COM3:, and the job runner.
    struct Rig {
        // The body runs after every member below is built, so device and record both exist here.
        // The opener is installed before Open, so the port's line is a QuietLine that logs into
        // record.
        Rig() {
            UseQuietLines(device.GetPort(), record);
            device.GetPort().SetPortName("COM3:");
            opened = device.GetPort().Open(false) == 0;
        }
        MemoryProfile profile;
        FakeStatusLine status;
        ScriptedMessageBoxes messages;
        // The profile, status line and message boxes are declared above the device, so they are
        // built before it and outlive it.
        CISMDevice device{DeviceServices{SystemClock::Instance(), profile, status, messages}};
        std::shared_ptr<QuietLineRecord> record = std::make_shared<QuietLineRecord>();
        JobRunner jobs{status, messages};
        bool opened = false;
    };

private slots:
    // The page lives in the inner block, so the profile checks after it run once the page has been
    // destroyed. The rig's profile starts empty, so the control states checked first are those of
    // a first start.
    void firstStartTypingLeavingAndComingBack() {
        Rig rig;
        QVERIFY(rig.opened);
        MemoryProfile& profile = rig.profile;
        auto& record = rig.record;
        {
            MyCommDialog page(rig.device, profile, rig.messages, rig.jobs);
            page.show();
            QVERIFY(page.OnSetActive());
            QVERIFY(Control<QCheckBox>(page, 1079)->isChecked());
            QCOMPARE(Control<QComboBox>(page, 1096)->currentText(), QStringLiteral("Monitor Mode"));
            QVERIFY(!Control<QCheckBox>(page, 1090)->isChecked());
            QVERIFY(!Control<QCheckBox>(page, 1091)->isChecked());
            QVERIFY(!Control<QCheckBox>(page, 1097)->isChecked());
            QVERIFY(Control<QRadioButton>(page, 1120)->isChecked());
            QCOMPARE(Control<QComboBox>(page, 1109)->currentText(), QStringLiteral(" -none- "));

            // The log window is found by type, not by controlId.
            auto* log = page.findChild<CCommEditCtrl*>();
            QVERIFY(log);
            QTest::keyClicks(log, "AT");
            // The Return key reaches the line as '\r', after the two typed characters.
            QTest::keyClick(log, Qt::Key_Return);
            // The reader, which runs as the job runner's background work, writes what is typed.
            auto written = [&record] {
                std::lock_guard<std::mutex> guard(record->lock);
                return record->written;
            };
            // QTRY_COMPARE keeps running the event loop until the bytes match or its timeout runs
            // out, which gives the background reader time to write.
            QTRY_COMPARE(written(), (std::vector<uint8_t>{'A', 'T', '\r'}));

            // Leaving the tab changes the combo box and radio button, and coming back restores
            // what they showed before.
            QVERIFY(page.OnKillActive());
            QVERIFY(!Control<QRadioButton>(page, 1120)->isChecked());
            QCOMPARE(Control<QComboBox>(page, 1096)->currentText(), QStringLiteral("Commands"));
            QVERIFY(page.OnSetActive());
            QCOMPARE(Control<QComboBox>(page, 1096)->currentText(), QStringLiteral("Monitor Mode"));
            QVERIFY(Control<QRadioButton>(page, 1120)->isChecked());

            page.SetRestricted(true);
            QVERIFY(!Control<QSpinBox>(page, 1127)->isEnabled());
        }
        // These strings hold once the page is gone; the rig's profile began empty, so the page
        // wrote them.
        QCOMPARE(QString::fromStdString(profile.GetProfileString("Settings", "CommLog", "")),
                 QStringLiteral("1 1 0 0 0 0"));
        QCOMPARE(QString::fromStdString(profile.GetProfileString("Settings", "OverrideFile4", "")),
                 QStringLiteral("hypertrm"));
    }

    // "Save" with a bare name writes NAME.log: a file of that name is the user's and is replaced
    // only when the question is answered Yes, asked once.
    void saveAsksBeforeReplacingTheLogFileOfABareName() {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("site.log"));
        {
            // The file sits in its own block, so it is closed and flushed before the page looks
            // for it.
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the site's log\r\n");
        }
        Rig rig;
        QVERIFY(rig.opened);
        MemoryProfile& profile = rig.profile;
        ScriptedMessageBoxes& messages = rig.messages;
        MyCommDialog page(rig.device, profile, messages, rig.jobs);
        page.show();
        QVERIFY(page.OnSetActive());
        auto* save = Control<QPushButton>(page, 1081);
        QVERIFY(save);
        // singleShot(0) queues the lambda, and it runs inside the modal file dialog's event loop
        // that click() starts. That is why it finds the dialog as the active modal widget. A
        // failed QVERIFY inside the lambda returns from the lambda, not from the test.
        auto saveAs = [&](const QString& name) {
            QTimer::singleShot(0, [name] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->selectFile(name);
                // The call goes through QDialog's public accept, and being virtual it still
                // reaches QFileDialog's own override.
                static_cast<QDialog*>(dialog)->accept();  // as the Save button does
            });
            save->click();
        };
        // Returns an empty array when the file cannot be opened.
        auto contents = [&existing] {
            QFile file(existing);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        // The scripted answers are used in order. The first save gets No, so the file keeps its
        // text and SaveLogFile stays empty.
        messages.answers.push_back(MessageBoxes::Answer::No);
        saveAs(dir.filePath(QStringLiteral("site")));
        QCOMPARE(messages.Texts(),
                 std::vector<std::string>{existing.toStdString() + kReplaceLogFileQuestion});
        QCOMPARE(contents(), QByteArray("the site's log\r\n"));
        QCOMPARE(QString::fromStdString(profile.GetProfileString("Settings", "SaveLogFile", "")),
                 QString());

        // Shown texts are cleared so the count below covers only the second save.
        messages.shown.clear();
        messages.answers.push_back(MessageBoxes::Answer::Yes);
        saveAs(dir.filePath(QStringLiteral("site")));
        QCOMPARE(messages.Texts().size(), size_t{1});
        QVERIFY(contents() != QByteArray("the site's log\r\n"));
        // After the Yes, SaveLogFile holds the full path with .log, not the bare name that was
        // typed.
        QCOMPARE(QString::fromStdString(profile.GetProfileString("Settings", "SaveLogFile", "")),
                 existing);
    }

    // Checks only that the picture is 58 by 36, that the first two argument sets draw different
    // images, and the colour of the top-left pixel of a third.
    void routePicturesDrawTheirArrows() {
        const QImage plain = DrawRoutePicture(161, false, 1).toImage();
        const QImage loop = DrawRoutePicture(160, false, 1).toImage();
        QCOMPARE(plain.size(), QSize(58, 36));
        QVERIFY(plain != loop);
        QCOMPARE(DrawRoutePicture(159, true, 1).toImage().pixelColor(0, 0), QColor(192, 192, 192));
    }
};

}  // namespace kestrune::test

// QTEST_MAIN builds the QApplication that the widgets need. The .moc include is required because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(kestrune::test::PcPortPageTest)
#include "PcPortPageTest.moc"
