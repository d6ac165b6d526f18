// The "PIC Loader" tab on the offscreen platform against the simulated wireless I/O client
// served in real time over RFC 2217: a load through the job runner, the restricted level and
// the file history in the profile.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "app/ControlIds.h"
#include "app/pages/loaders/CPicLoaderPage.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "sim/DevSimServer.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "sim/device/Device.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {

// Each test gets a fresh simulated device served on a loopback port by a server thread, plus the
// device model, profile and job runner the page is built on; Qt Test calls init before and cleanup
// after every test slot.
class PicLoaderPageTest : public QObject {
    Q_OBJECT

private slots:
    // The coprocessor is attached on both the device side and the I/O client side, so it is the
    // peer the page reaches through the device's pass-through.
    void init() {
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        auto device = std::make_shared<sim::Device>(config);
        coprocessor_ = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(config.io));
        device->AttachDeviceSide(coprocessor_);
        device->AttachIoClient(coprocessor_);
        sim::ServedDevice served;
        served.peer = device;
        server_ = std::make_unique<sim::DevSimServer>(std::vector<sim::ServedDevice>{served});
        std::string error;
        QVERIFY2(server_->Start(error), error.c_str());
        // The server loop runs on its own thread until cleanup calls Stop, so the page's blocking
        // port I/O gets real-time answers.
        thread_ = std::thread([this] { server_->Run(); });

        profile_ = std::make_unique<MemoryProfile>();
        profile_->WriteProfileString("Settings", "Port", server_->Urls().front());
        profile_->WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
        // Two history entries with the selection on the second make the combo start with 2 items
        // and "/old/two.hex" current.
        profile_->WriteProfileString("Settings", "PicFile1", "/old/one.hex");
        profile_->WriteProfileString("Settings", "PicFile2", "/old/two.hex");
        profile_->WriteProfileString("Settings", "PicFile", "/old/two.hex");
        device_ = std::make_unique<CISMDevice>(
            DeviceServices{SystemClock::Instance(), *profile_, status_, messages_});
        jobs_ = std::make_unique<JobRunner>(status_, messages_);
        // The port watches the runner's cancel flag, so cancelling a job can reach port operations
        // in progress.
        device_->GetPort().SetCancelFlag(jobs_->CancelFlag());
    }

    // The runner and device go before the server, and the server thread is stopped and joined
    // before server_ is destroyed, because that thread runs inside server_.
    void cleanup() {
        jobs_.reset();
        device_.reset();
        if (thread_.joinable()) {
            server_->Stop();
            thread_.join();
        }
        server_.reset();
    }

    void loadsThroughTheJobRunnerAndKeepsTheHistory() {
        const auto file = std::filesystem::temp_directory_path() /
                          ("kestrune_pic_page_" + std::to_string(::getpid()) + ".hex");
        std::ofstream(file, std::ios::binary) << sim::PicFirmwareHex("7730617-008", 0x0800, 512);
        {
            CPicLoaderPage page(*device_, *jobs_, *profile_);
            auto* combo = qobject_cast<QComboBox*>(FindControl(&page, ctl::kPicFileCombo));
            auto* list = qobject_cast<QListWidget*>(FindControl(&page, ctl::kPicStatusList));
            auto* bar = qobject_cast<QProgressBar*>(FindControl(&page, ctl::kPicProgress));
            auto* download =
                qobject_cast<QAbstractButton*>(FindControl(&page, ctl::kPicStartDownload));
            QVERIFY(combo && list && bar && download);
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->currentText(), QStringLiteral("/old/two.hex"));

            // A newly chosen file goes to the front of the combo, index 0, ahead of the two old
            // entries.
            page.ChooseFile(QString::fromStdString(file.string()));
            QCOMPARE(combo->currentIndex(), 0);
            QVERIFY(page.OnSetActive());
            page.show();

            QSignalSpy finished(jobs_.get(), &JobRunner::Finished);
            // The click hands the load to the runner, which is busy and keeps the button disabled
            // until Finished arrives; argument 1 of that signal is the result code, 0 on success.
            download->click();
            QVERIFY(jobs_->IsBusy());
            QVERIFY(!download->isEnabled());
            QVERIFY(finished.wait(60000));
            QCOMPARE(finished.at(0).at(1).toInt(), 0);
            // Pending events are drained so status lines posted during the job are in the list
            // before it is read.
            QCoreApplication::processEvents();
            QStringList lines;
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text();
            QVERIFY2(lines.contains(QStringLiteral("Verified OK")), qPrintable(lines.join('|')));
            QCOMPARE(lines.last(), QStringLiteral("PIC revision:  7730617-008 (I/O Client)"));
            // The bar counted the data bytes: 32 records of 16.
            QCOMPARE(bar->maximum(), 512);
            QCOMPARE(bar->text(),
                     QStringLiteral("0%  (0 of 512 bytes)"));  // set back after the load
            QVERIFY(download->isEnabled());

            // The restricted level disables erase and both restarts but leaves reading the
            // revision enabled.
            page.SetRestricted(true);
            for (int id : {ctl::kPicErase, ctl::kPicWarmStart, ctl::kPicColdStart})
                QVERIFY(!FindControl(&page, id)->isEnabled());
            QVERIFY(FindControl(&page, ctl::kPicReadRevision)->isEnabled());
            page.SetRestricted(false);
            QVERIFY(FindControl(&page, ctl::kPicErase)->isEnabled());
        }
        // Leaving the page stores the selection and the history, newest first.
        QCOMPARE(profile_->GetProfileString("Settings", "PicFile", ""), file.string());
        // The new file is prepended to the old order: [one, two] becomes [new, one, two], even
        // though two was the selection.
        QCOMPARE(profile_->GetProfileString("Settings", "PicFile1", ""), file.string());
        QCOMPARE(profile_->GetProfileString("Settings", "PicFile2", ""),
                 std::string("/old/one.hex"));
        QCOMPARE(profile_->GetProfileString("Settings", "PicFile3", ""),
                 std::string("/old/two.hex"));
        // With a default of "x", an absent key would fail this comparison, so the fourth slot must
        // be stored empty.
        QCOMPARE(profile_->GetProfileString("Settings", "PicFile4", "x"), std::string());
        std::filesystem::remove(file);
    }

private:
    std::shared_ptr<sim::Coprocessor> coprocessor_;
    std::unique_ptr<sim::DevSimServer> server_;
    std::thread thread_;
    std::unique_ptr<MemoryProfile> profile_;
    // Declared before device_ and jobs_, the status line and message boxes are destroyed after
    // them and outlive both.
    test::FakeStatusLine status_;
    test::ScriptedMessageBoxes messages_;
    std::unique_ptr<CISMDevice> device_;
    std::unique_ptr<JobRunner> jobs_;
};

}  // namespace kestrune

// QTEST_MAIN builds the QApplication the widgets need and runs each private slot as a test.
QTEST_MAIN(kestrune::PicLoaderPageTest)
#include "PicLoaderPageTest.moc"
