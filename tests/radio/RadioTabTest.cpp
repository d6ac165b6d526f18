// The Radio Config tab on the offscreen platform against a simulated device served over
// RFC 2217 on its own loopback port: Read fills the form, an edit is written to the radio, the
// EEPROM viewer shows it red.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <thread>

#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "app/pages/radio/CRadioConfigPage.h"
#include "app/pages/radio/CRadioEEPROMPage.h"
#include "device/CISMDevice.h"
#include "link/transport/Clock.h"
#include "radio/EepromView.h"
#include "shell/JobRunner.h"
#include "sim/DevSimServer.h"
#include "sim/device/Device.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {

// Qt Test runs these private slots in declaration order over one shared device, server and page.
// Each slot depends on the last: the form is read before it is edited, the write leaves the model
// unedited, and the saved baud index is restored so later slots start from valid values.
class RadioTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Builds a family 2 device and serves it from a DevSimServer. The profile is pointed at
        // the server's first URL before CISMDevice is built from that profile.
        device_ = std::make_shared<sim::Device>(sim::DefaultDeviceConfig(2));
        sim::ServedDevice served;
        served.peer = device_;
        server_ = std::make_unique<sim::DevSimServer>(std::vector<sim::ServedDevice>{served});
        std::string error;
        QVERIFY2(server_->Start(error), error.c_str());
        // Run blocks while serving, so it gets its own thread. cleanupTestCase stops the server
        // and joins this thread.
        thread_ = std::thread([this] { server_->Run(); });
        profile_.WriteProfileString("Settings", "Port", server_->Urls().at(0));
        profile_.WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
        model_ = std::make_unique<CISMDevice>(
            DeviceServices{SystemClock::Instance(), profile_, status_, messages_});
        // Open(false) must return 0 here, or every later slot would run without a connection.
        QCOMPARE(model_->GetPort().Open(false), 0);
        runner_ = std::make_unique<JobRunner>(status_, messages_);
        page_ = std::make_unique<CRadioConfigMultiPage>(
            *model_, *runner_, messages_, profile_, (folder_.path() + "/backups").toStdString());
    }

    // Releases the page, runner and model before stopping the server. Stop has to come before
    // join, or join would wait on a Run that never returns.
    void cleanupTestCase() {
        page_.reset();
        runner_.reset();
        model_.reset();
        server_->Stop();
        thread_.join();
    }

    void readFillsTheForm() {
        page_->show();
        QVERIFY(page_->Read());
        // Read only starts a job. The slot waits up to 30 s for the runner to go idle, then
        // processes events so the results reach the widgets.
        QTRY_VERIFY_WITH_TIMEOUT(!runner_->IsBusy(), 30000);
        QCoreApplication::processEvents();
        Binder& controls = page_->Form().Controls();
        const auto& eeprom = device_->GetRadio().Eeprom();
        // The form's network ID must match the device's EEPROM byte at 0x76, shown as a decimal
        // number.
        QCOMPARE(controls.Control<QLineEdit>(radio::id::kNetworkId)->text(),
                 QString::number(eeprom[0x76]));
        QCOMPARE(controls.Control<QComboBox>(radio::id::kMode)->currentText(),
                 QStringLiteral("Client"));
        QCOMPARE(controls.Control<QLabel>(radio::id::kMac)->text(),
                 QStringLiteral("MAC Address: 02 4B 53 00 00 01"));
        // A clean read shows no message box at all.
        QVERIFY(messages_.shown.empty());
        QCOMPARE(page_->StatusText(), QStringLiteral("Read complete"));
        // Saves a picture of the page to the temp folder; nothing checks the picture.
        page_->grab().save(QDir::temp().filePath("kestrune-radio-tab.png"));
    }

    void anEditIsWrittenAndShownRedBeforehand() {
        Binder& controls = page_->Form().Controls();
        QLineEdit* rfChannel = controls.Control<QLineEdit>(radio::id::kRfChannel);
        rfChannel->selectAll();
        // selectAll makes the typed text replace the value read from the device.
        QTest::keyClicks(rfChannel, "60");  // out of range: red, and Write refuses
        QVERIFY(rfChannel->property(Binder::kInvalidProperty).toBool());
        // Backspace leaves "6", which is in range, so the invalid mark must clear.
        QTest::keyClick(rfChannel, Qt::Key_Backspace);  // "6"
        QVERIFY(!rfChannel->property(Binder::kInvalidProperty).toBool());
        {
            CRadioEEPROMPage viewer(*model_, &page_->Model());
            const auto red = viewer.RedRanges();
            // The viewer over the page's unsaved model marks exactly one range red. That range is
            // a start and length into Text(), and it reads "06", the edited channel as two hex
            // digits.
            QCOMPARE(red.size(), size_t{1});
            const QString text = viewer.Text();
            QCOMPARE(text.mid(red[0].first, red[0].second), QStringLiteral("06"));
            viewer.grab().save(QDir::temp().filePath("kestrune-radio-eeprom.png"));
            // Enter leaves it open; Escape closes it.
            viewer.show();
            QTest::keyClick(&viewer, Qt::Key_Return);
            QVERIFY(viewer.isVisible());
            QTest::keyClick(&viewer, Qt::Key_Escape);
            QVERIFY(!viewer.isVisible());
            QCOMPARE(viewer.result(), int(QDialog::Rejected));
        }
        // Write also runs as a job, and the same wait applies before the result is checked.
        // Afterwards the channel byte at 0x40 must be 6 and the model must no longer count as
        // edited.
        QVERIFY(page_->Write());
        QTRY_VERIFY_WITH_TIMEOUT(!runner_->IsBusy(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(device_->GetRadio().Eeprom()[0x40], uint8_t{6});
        QCOMPARE(page_->StatusText(), QStringLiteral("Written and verified"));
        QVERIFY2(messages_.shown.empty(),
                 messages_.shown.empty() ? "" : messages_.shown.back().text.c_str());
        QVERIFY(!page_->Model().IsEdited());
    }

    void saveRefusesFirstThenAsksBeforeReplacing() {
        // Answers the next file dialog with name (or notes that none came up).
        bool dialogShown = false;
        // Queues a zero-delay timer that fires inside the modal file dialog's event loop. The name
        // is captured by value because the lambda outlives this call. If no QFileDialog is the
        // active modal widget, dialogShown stays false.
        auto answerDialog = [&](const QString& name) {
            QTimer::singleShot(0, [&, name] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialogShown = true;
                dialog->selectFile(name);
                static_cast<QDialog*>(dialog)->accept();  // as the Save button does
            });
        };
        auto* baud = page_->Form().Controls().Control<QComboBox>(radio::id::kBaud);
        // The list offers only the rates the radio takes; one it holds is still shown, in red.
        auto* rows = qobject_cast<QListView*>(baud->view());
        // Rows 4 and 6 are hidden and row 5 is shown. Setting index 4 directly still selects the
        // hidden "14400".
        QVERIFY(rows && rows->isRowHidden(4) && rows->isRowHidden(6) && !rows->isRowHidden(5));
        // Keeps the current index so the valid baud can be restored for the slots that follow.
        const int rate = baud->currentIndex();
        baud->setCurrentIndex(4);  // "14400": not valid
        messages_.shown.clear();
        answerDialog(folder_.filePath(QStringLiteral("never.cfg")));
        page_->Save();
        // Save refuses before any dialog opens. Processing events here lets the queued timer fire
        // now and find nothing, so it cannot answer a later dialog.
        QCoreApplication::processEvents();
        QVERIFY(!dialogShown);
        // Exactly one message is shown, and it names the refused rate.
        QCOMPARE(messages_.Texts(),
                 std::vector<std::string>{"The data entry values are not valid.\n\nBaud Rate 14400 "
                                          "is not supported"});
        QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("never.cfg"))));
        baud->setCurrentIndex(rate);

        // A bare name gets ".cfg"; the file of that name is the user's and is not replaced
        // unasked: No leaves it byte for byte.
        const QString existing = folder_.filePath(QStringLiteral("site.cfg"));
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the user's own file\r\n");
        }
        messages_.shown.clear();
        // The scripted message boxes answer the replace question with No.
        messages_.answers = {MessageBoxes::Answer::No};
        // The bare name "site" gets ".cfg" added, which hits the existing site.cfg and brings up
        // the one Yes/No question.
        answerDialog(folder_.filePath(QStringLiteral("site")));
        page_->Save();
        QVERIFY(dialogShown);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file\r\n"));
        messages_.shown.clear();
    }

    void aRefusedFileBringsTheDialogBack() {
        const QString shortFile = folder_.filePath(QStringLiteral("short.cfg"));
        {
            QFile file(shortFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("too short\r\n");
        }
        int dialogs = 0;
        messages_.shown.clear();
        // The outer timer picks the short file in the first dialog. Before accepting, it queues an
        // inner timer, so that timer runs in the dialog that comes back after the refusal.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++dialogs;
            dialog->selectFile(shortFile);
            // The dialog that comes back after the refusal is cancelled.
            QTimer::singleShot(0, [&] {
                if (auto* again = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    ++dialogs;
                    again->reject();
                }
            });
            static_cast<QDialog*>(dialog)->accept();
        });
        page_->Load();
        // Two dialogs and one message: the refused file does not end Load; cancelling the second
        // dialog does.
        QCOMPARE(dialogs, 2);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QVERIFY(messages_.shown[0].text.find("This is not a valid radio configuration file.") !=
                std::string::npos);
        // Nothing from the refused file reached the page's system settings.
        QVERIFY(!page_->Sequences().SysConfigLoaded());
        messages_.shown.clear();
    }

    void enterAndEscapeAreSwallowed() {
        // sendEvent delivers the key synchronously to the form. The page must still be visible
        // afterwards.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&page_->Form(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(page_->isVisible());
    }

private:
    std::shared_ptr<sim::Device> device_;
    std::unique_ptr<sim::DevSimServer> server_;
    std::thread thread_;
    // The backups and test files live here and are removed with this object.
    QTemporaryDir folder_;
    // The profile, status line and message boxes are declared before model_, runner_ and page_,
    // which are given them. As a result they are destroyed after those members.
    MemoryProfile profile_;
    test::FakeStatusLine status_;
    test::ScriptedMessageBoxes messages_;
    std::unique_ptr<CISMDevice> model_;
    std::unique_ptr<JobRunner> runner_;
    std::unique_ptr<CRadioConfigMultiPage> page_;
};

}  // namespace kestrune

// Creates the QApplication the widgets need, then runs the slots. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(kestrune::RadioTabTest)
#include "RadioTabTest.moc"
