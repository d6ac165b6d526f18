// The "Flash Loader" tab on the offscreen platform against a simulated microcontroller served
// in real time over RFC 2217: a load through the job runner that brings the device back with
// the new firmware, leaving the tab right after "Boot Loader", and a firmware file refused
// before the flash is erased.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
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
#include "app/pages/loaders/CFsloaderStep.h"
#include "device/CISMDevice.h"
#include "formats/TiTxt.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "sim/DevSimServer.h"
#include "sim/bsl/Msp430Chip.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {

namespace {

// A firmware of codeBytes bytes below the interrupt vectors that reports revision.
std::string FirmwareText(const std::string& revision, size_t codeBytes) {
    MemorySegment code{static_cast<uint16_t>(0xFFE0 - codeBytes), {}};
    const std::string tag = std::string(sim::Msp430Memory::kRevisionTag) + revision;
    code.bytes.assign(tag.begin(), tag.end());
    code.bytes.push_back(0);
    code.bytes.resize(codeBytes, 0x3C);
    return FormatTiTxt({code, MemorySegment{0xFFE0, std::vector<uint8_t>(32, 0xFE)}});
}

QStringList Lines(QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

}  // namespace

class FlashLoaderPageTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.revision = "1.00";
        config.routing = 0;
        chip_ = std::make_shared<sim::Msp430Chip>(config);
        sim::ServedDevice served;
        served.peer = chip_;
        server_ = std::make_unique<sim::DevSimServer>(std::vector<sim::ServedDevice>{served});
        std::string error;
        QVERIFY2(server_->Start(error), error.c_str());
        thread_ = std::thread([this] { server_->Run(); });

        messages_.shown.clear();
        status_.shown.clear();
        profile_ = std::make_unique<MemoryProfile>();
        profile_->WriteProfileString("Settings", "Port", server_->Urls().front());
        profile_->WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
        device_ = std::make_unique<CISMDevice>(
            DeviceServices{SystemClock::Instance(), *profile_, status_, messages_});
        jobs_ = std::make_unique<JobRunner>(status_, messages_);
        device_->GetPort().SetCancelFlag(jobs_->CancelFlag());

        // What the technician had set before coming to the tab: another routing position and
        // a faster maintenance link. The device forgets both when it restarts.
        QCOMPARE(device_->GetPort().Open(false), 0);
        QCOMPARE(device_->ReadDeviceInfo(), 0);
        device_->SetRoutingSwitch(3);
        QCOMPARE(device_->WriteRoutingSwitch(), 0);
        QCOMPARE(device_->SetMaintBaud(4), 0);
        QCOMPARE(device_->GetPort().GetBaudRate(), 19200);
    }

    void cleanup() {
        jobs_.reset();
        device_.reset();
        StopServer();
        server_.reset();
        for (const auto& file : files_)
            std::filesystem::remove(file);
        files_.clear();
    }

    // Boot Loader, Start Download and Execute Flash bring the device back with the new
    // firmware; the progress moves on the window's thread while the load runs on the worker.
    void loadsAndStartsTheNewFirmware() {
        const std::string file = WriteFile("load.txt", FirmwareText("4.56", 2016));
        auto page = std::make_unique<CFsloaderStep>(*device_, *jobs_, *profile_);
        Visit(*page);
        page->ChooseFile(QString::fromStdString(file));
        auto* list = Find<QListWidget>(*page, ctl::kFlashStatusList);
        auto* bar = Find<QProgressBar>(*page, ctl::kFlashProgress);
        auto* prompt = Find<QLabel>(*page, ctl::kFlashPrompt);
        QVERIFY(list && bar && prompt);

        QVERIFY(Press(*page, ctl::kFlashBootLoader));
        QCOMPARE(Lines(list), QStringList{" In Boot Loader..."});
        QCOMPARE(prompt->text(), QString(FlashLoaderSession::kPromptStartDownload));
        QVERIFY(Find<QWidget>(*page, ctl::kFlashEraseStepBox)->isVisible());

        // Progress seen while the job still runs, on the window's thread.
        QList<int> whileBusy;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (jobs_->IsBusy())
                whileBusy << value;
        });
        QVERIFY(Press(*page, ctl::kFlashStart));
        QVERIFY2(whileBusy.size() >= 3 && whileBusy.first() > 0 && whileBusy.first() < 100,
                 qPrintable(QString::number(whileBusy.size())));
        QCOMPARE(Lines(list), (QStringList{" Erasing Flash...", " Loading Flash...",
                                           " Flash Loaded...", " Load Complete."}));
        for (int id : {ctl::kFlashReadStepBox, ctl::kFlashEraseStepBox, ctl::kFlashProgramStepBox})
            QVERIFY(Find<QCheckBox>(*page, id)->isChecked());
        QCOMPARE(bar->value(), 100);
        QCOMPARE(Find<QLabel>(*page, ctl::kFlashBytesValue)->text(), QStringLiteral("2048"));
        QCOMPARE(prompt->text(), QString(FlashLoaderSession::kPromptExecute));
        QVERIFY(!Find<QWidget>(*page, ctl::kFlashAbort)->isVisible());

        // Verify mode compares the flash with the file; it has no erase step.
        auto* mode = Find<QComboBox>(*page, ctl::kFlashModeList);
        mode->setCurrentIndex(1);
        QVERIFY(!Find<QWidget>(*page, ctl::kFlashEraseStepBox)->isVisible());
        QCOMPARE(Find<QAbstractButton>(*page, ctl::kFlashStart)->text(),
                 QStringLiteral("Start &Verify"));
        QVERIFY(Press(*page, ctl::kFlashStart));
        QCOMPARE(Lines(list), (QStringList{" Verifying Flash...", " Flash Verify Ok..."}));
        QCOMPARE(Find<QLabel>(*page, ctl::kFlashBytesLabel)->text(),
                 QStringLiteral("Bytes compared:"));
        QCOMPARE(Find<QLabel>(*page, ctl::kFlashBytesValue)->text(), QStringLiteral("2048"));
        mode->setCurrentIndex(0);
        QVERIFY(Find<QWidget>(*page, ctl::kFlashEraseStepBox)->isVisible());

        QVERIFY(Press(*page, ctl::kFlashExecute));
        QCOMPARE(Lines(list).last(), QStringLiteral(" Re-booting..."));
        QCOMPARE(prompt->text(), QStringLiteral("Device Ready"));

        // Leaving puts the link back at its earlier settings; the device answers there with the
        // new firmware.
        QVERIFY(Leave(*page));
        QCOMPARE(device_->GetPort().GetBaudRate(), 19200);
        QCOMPARE(device_->GetPort().GetParity(), 0);
        QCOMPARE(device_->ReadRevision(), 0);
        QCOMPARE(device_->GetRevision(), std::string("4.56"));
        QCOMPARE(messages_.Texts(), std::vector<std::string>{});

        // The file chosen stays in the profile's history.
        page.reset();
        QCOMPARE(profile_->GetProfileString("Settings", "FlashFile", ""), file);
        QCOMPARE(profile_->GetProfileString("Settings", "FlashFile1", ""), file);
        QCOMPARE(profile_->GetProfileString("Settings", "FlashFile2", "x"), std::string());
    }

    // Leaving right after "Boot Loader" restarts the device into its firmware and restores the
    // routing switch and the maintenance baud rate of the activation.
    void leavingAfterBootLoaderRestoresTheDevice() {
        auto page = std::make_unique<CFsloaderStep>(*device_, *jobs_, *profile_);
        Visit(*page);
        QVERIFY(Press(*page, ctl::kFlashBootLoader));
        QVERIFY(page->Session().DeviceHeld());

        QVERIFY(Leave(*page));
        QCOMPARE(messages_.Texts(), std::vector<std::string>{});
        QCOMPARE(device_->GetPort().GetBaudRate(), 19200);
        QCOMPARE(device_->GetPort().GetParity(), 0);
        QVERIFY(device_->GetPort().IsOpen());
        // Read back from the device itself, at the restored rate.
        device_->SetRoutingSwitch(0);
        QCOMPARE(device_->ReadRoutingSwitch(), 0);
        QCOMPARE(device_->GetRoutingSwitch(), 3);

        // Destroying the page afterwards has nothing left to put back.
        page.reset();
        StopServer();
        QCOMPARE(chip_->GetMode(), sim::Msp430Chip::Mode::Firmware);
        QCOMPARE(chip_->FirmwareStarts(), 2);
    }

    // A file the chip could not run is refused before the flash is erased: the old firmware
    // stays and runs again once the tab is left.
    void refusesABadFileBeforeErasing() {
        struct Case {
            const char* name;
            std::string text;
        };
        std::string vectors = "@FFE0\r\n";
        for (int line = 0; line < 2; ++line) {
            for (int i = 0; i < 16; ++i)
                vectors += i ? " FE" : "FE";
            vectors += "\r\n";
        }
        const Case cases[] = {
            {"no vectors", "@F000\r\n3C 3C 3C 3C\r\nq\r\n"},
            {"bad digit", "@FF80\r\n3C 3G 3C 3C\r\n" + vectors + "q\r\n"},
            {"past the flash", "@0400\r\n3C 3C\r\n" + vectors + "q\r\n"},
        };
        auto page = std::make_unique<CFsloaderStep>(*device_, *jobs_, *profile_);
        Visit(*page);
        auto* list = Find<QListWidget>(*page, ctl::kFlashStatusList);
        QVERIFY(Press(*page, ctl::kFlashBootLoader));
        for (const Case& c : cases) {
            messages_.shown.clear();
            const std::string file = WriteFile(std::string("bad_") + c.name + ".txt", c.text);
            page->ChooseFile(QString::fromStdString(file));
            QVERIFY(Press(*page, ctl::kFlashStart));
            QCOMPARE(Lines(list), QStringList{" Error Loading Flash..."});
            QCOMPARE(messages_.shown.size(), size_t{1});
            QVERIFY2(messages_.shown[0].text.find(file) == 0, messages_.shown[0].text.c_str());
            QVERIFY(Find<QWidget>(*page, ctl::kFlashAbort)->isVisible());
            QVERIFY(!Find<QCheckBox>(*page, ctl::kFlashEraseStepBox)->isChecked());
            // Abort returns to the Boot Loader prompt.
            Find<QAbstractButton>(*page, ctl::kFlashAbort)->click();
            QCOMPARE(Lines(list).last(), QStringLiteral(" Load Aborted..."));
            QCOMPARE(page->Session().View().visit, FlashPageView::Visit::Idle);
            QVERIFY(Press(*page, ctl::kFlashBootLoader));
        }
        // Nothing was erased: leaving restarts the device into its old firmware.
        QVERIFY(Leave(*page));
        QCOMPARE(device_->ReadRevision(), 0);
        QCOMPARE(device_->GetRevision(), std::string("1.00"));
    }

    // Start Download before Boot Loader is refused with a message and holds nothing against
    // later downloads; a port that was closed on arrival is closed again when the tab is left.
    void startOutOfTurnAndAPortClosedOnArrival() {
        device_->GetPort().Close();
        auto page = std::make_unique<CFsloaderStep>(*device_, *jobs_, *profile_);
        Visit(*page);
        page->ChooseFile(QString::fromStdString(WriteFile("load.txt", FirmwareText("4.56", 96))));
        auto* list = Find<QListWidget>(*page, ctl::kFlashStatusList);

        QVERIFY(Press(*page, ctl::kFlashStart));
        QCOMPARE(Lines(list), QStringList{" Error Erasing Flash..."});
        QCOMPARE(messages_.Texts(), std::vector<std::string>{FlashLoaderSession::kBootLoaderFirst});
        QCOMPARE(page->Session().View().visit, FlashPageView::Visit::Idle);
        QVERIFY(!Find<QWidget>(*page, ctl::kFlashAbort)->isVisible());
        QCOMPARE(chip_->GetMode(), sim::Msp430Chip::Mode::Firmware);

        messages_.shown.clear();
        QVERIFY(Press(*page, ctl::kFlashBootLoader));
        QVERIFY(Press(*page, ctl::kFlashStart));
        QCOMPARE(Lines(list), (QStringList{" Erasing Flash...", " Loading Flash...",
                                           " Flash Loaded...", " Load Complete."}));
        QVERIFY(Find<QCheckBox>(*page, ctl::kFlashEraseStepBox)->isChecked());

        QVERIFY(Leave(*page));
        QVERIFY(!device_->GetPort().IsOpen());
        QCOMPARE(device_->GetPort().GetBaudRate(), 19200);
        QCOMPARE(messages_.Texts(), std::vector<std::string>{});
    }

    // Abort during the load (after Yes to leaving the device in its boot loader) stops it
    // between blocks and says where the device is and how to finish, as closing the window
    // does; Boot Loader and Start Download then finish it.
    void cancelledLoadSaysHowToFinish() {
        const std::string file = WriteFile("cancel.txt", FirmwareText("4.56", 4064));
        auto page = std::make_unique<CFsloaderStep>(*device_, *jobs_, *profile_);
        Visit(*page);
        page->ChooseFile(QString::fromStdString(file));
        auto* list = Find<QListWidget>(*page, ctl::kFlashStatusList);
        QVERIFY(Press(*page, ctl::kFlashBootLoader));

        auto* bar = Find<QProgressBar>(*page, ctl::kFlashProgress);
        auto* abort = Find<QAbstractButton>(*page, ctl::kFlashAbort);
        bool abortUsable = false;
        messages_.answers = {MessageBoxes::Answer::No, MessageBoxes::Answer::Yes};
        int clicks = 0;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (value > 0 && jobs_->IsBusy() && clicks < 2 && abort->isEnabled()) {
                abortUsable = abort->isVisible();
                ++clicks;  // No: the load goes on; then Yes: it stops
                abort->click();
            }
        });
        QVERIFY(Press(*page, ctl::kFlashStart));
        bar->disconnect(this);
        QVERIFY(abortUsable);
        QCOMPARE(clicks, 2);
        QCOMPARE(messages_.Texts(),
                 (std::vector<std::string>{kStopFirmwareLoadQuestion, kStopFirmwareLoadQuestion}));
        messages_.shown.clear();
        const QStringList lines = Lines(list);
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
        QCOMPARE(lines[lines.size() - 2], QString(MSP_BootLoader::kStatusLoadStopped));
        QCOMPARE(lines.last(), QString(FlashLoaderSession::kStatusHowToFinish));

        Find<QAbstractButton>(*page, ctl::kFlashAbort)->click();
        QVERIFY(Press(*page, ctl::kFlashBootLoader));
        QVERIFY(Press(*page, ctl::kFlashStart));
        QCOMPARE(Lines(list).last(), QStringLiteral(" Load Complete."));
        QVERIFY(Press(*page, ctl::kFlashExecute));
        QVERIFY(Leave(*page));
        QCOMPARE(device_->ReadRevision(), 0);
        QCOMPARE(device_->GetRevision(), std::string("4.56"));
    }

private:
    template <class W>
    W* Find(QWidget& page, int id) {
        return qobject_cast<W*>(FindControl(&page, id));
    }

    // The sheet sets every tab up once, then the technician comes to it.
    void Visit(CFsloaderStep& page) {
        page.show();
        QVERIFY(page.OnSetActive());
        QVERIFY(page.OnSetActive());
    }

    // Clicks a button and waits for the job it starts; false when none started or it hung.
    bool Press(QWidget& page, int id) {
        auto* button = Find<QAbstractButton>(page, id);
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        QSignalSpy finished(jobs_.get(), &JobRunner::Finished);
        button->click();
        if (!jobs_->IsBusy() || !finished.wait(60000))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    bool Leave(CFsloaderStep& page) {
        QSignalSpy finished(jobs_.get(), &JobRunner::Finished);
        if (!page.OnKillActive() || !jobs_->IsBusy() || !finished.wait(60000))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("kestrune_flash_page_" + std::to_string(::getpid()) + "_" + name);
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path.string();
    }

    void StopServer() {
        if (thread_.joinable()) {
            server_->Stop();
            thread_.join();
        }
    }

    std::shared_ptr<sim::Msp430Chip> chip_;
    std::unique_ptr<sim::DevSimServer> server_;
    std::thread thread_;
    std::unique_ptr<MemoryProfile> profile_;
    test::FakeStatusLine status_;
    test::ScriptedMessageBoxes messages_;
    std::unique_ptr<CISMDevice> device_;
    std::unique_ptr<JobRunner> jobs_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace kestrune

QTEST_MAIN(kestrune::FlashLoaderPageTest)
#include "FlashLoaderPageTest.moc"
