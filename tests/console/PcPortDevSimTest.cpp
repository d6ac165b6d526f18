// The PC Port tab against kestrune-devsim in real time (Qt Test, offscreen): Apply opens the
// port, what is typed into the log window reaches the device and the answers show in each log
// mode (Terminal Mode shows only text, so it is tried on the pass-through), and the
// maintenance-port override hands the line to the device's far side (with no program, with a
// small program the tab starts, and with the calibration program) and takes it back.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app/pages/console/CCommEditCtrl.h"
#include "app/pages/console/MyCommDialog.h"
#include "console/OverrideJob.h"
#include "device/CISMDevice.h"
#include "device/ConnectionManager.h"
#include "link/Profile.h"
#include "link/transport/TransportFactory.h"
#include "shell/JobRunner.h"
#include "tests/console/FarSide.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

using test::HearUntil;
using test::OpenFarSide;

void Say(SerialTransport& line, const std::string& text) {
    line.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

class PcPortDevSimTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void applyOpensThePortAndTheDeviceAnswersInMonitorModeAndCommands();
    void overrideWithoutProgramHandsTheLineToTheDevicePortAndTakesItBack();
    void overrideProgramStartedByTheTabFindsThePassThrough();
#ifdef KESTRUNE_IOCAL
    void calibrationProgramRunsThroughThePassThroughAtTheModbusRate();
#endif

private:
    // Serves a simulated device (family 2 unless options say otherwise; only family 2 and 4
    // serve a device port) and shows the tab connected to it.
    bool Serve(const std::vector<std::string>& options = {}, bool hasDevicePort = true);
    template <class W>
    W* Find(const char* name) {
        return page_->findChild<W*>(QString::fromLatin1(name));
    }
    void ChooseLogMode(const QString& mode);
    // Types a character the keyboard may not have: the key event carries it as its text.
    void TypeByte(uint8_t byte);
    QString LogText() {
        return Find<CCommEditCtrl>("logWindow")->toPlainText();
    }
    bool Shown(const std::string& text) const;
    bool ShownStartingWith(const std::string& text) const;
    // Clicks a button that starts a job and waits until the job has ended.
    void RunJob(const char* button);
    // Runs fn on the device line as a job, as every use of the line is; waits for its result.
    int OnLine(std::function<int()> fn);
    void WaitIdle() {
        QTRY_VERIFY_WITH_TIMEOUT(!jobs_->IsBusy(), 60'000);
        QCoreApplication::processEvents();
    }

    test::ChildProcess devsim_;
    std::string maintUrl_, deviceUrl_, airUrl_;
    std::unique_ptr<MemoryProfile> profile_;
    std::unique_ptr<test::FakeStatusLine> status_;
    std::unique_ptr<test::ScriptedMessageBoxes> messages_;
    std::unique_ptr<CISMDevice> device_;
    std::unique_ptr<JobRunner> jobs_;
    std::unique_ptr<MyCommDialog> page_;
};

bool PcPortDevSimTest::Serve(const std::vector<std::string>& options, bool hasDevicePort) {
    std::vector<std::string> argv{KESTRUNE_DEVSIM, "--baud", "9600"};
    const std::vector<std::string> family2{"--family", "2"};
    const std::vector<std::string>& chosen = options.empty() ? family2 : options;
    argv.insert(argv.end(), chosen.begin(), chosen.end());
    if (!devsim_.Start(argv, test::ChildProcess::Stream::Pipe, test::ChildProcess::Stream::Inherit))
        return false;
    maintUrl_ = devsim_.ReadAfter("listening on ");
    deviceUrl_ = hasDevicePort ? devsim_.ReadAfter("device port ") : std::string();
    airUrl_ = devsim_.ReadAfter("air port ");
    if (maintUrl_.empty() || (hasDevicePort && deviceUrl_.empty()) || airUrl_.empty())
        return false;

    profile_ = std::make_unique<MemoryProfile>();
    status_ = std::make_unique<test::FakeStatusLine>();
    messages_ = std::make_unique<test::ScriptedMessageBoxes>();
    profile_->WriteProfileString("Settings", "Port", maintUrl_);
    profile_->WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
    device_ = std::make_unique<CISMDevice>(
        DeviceServices{SystemClock::Instance(), *profile_, *status_, *messages_});
    if (device_->GetPort().Open(false) != 0 || device_->ReadDeviceInfo() != kResultOk)
        return false;
    jobs_ = std::make_unique<JobRunner>(*status_, *messages_);
    jobs_->AttachLine(device_->GetPort());
    page_ = std::make_unique<MyCommDialog>(*device_, *profile_, *messages_, *jobs_);
    page_->resize(900, 600);
    page_->show();
    return page_->OnSetActive();
}

void PcPortDevSimTest::cleanup() {
    // Nothing on the tab used the line outside a job.
    if (jobs_)
        QCOMPARE(jobs_->Owner().Violations(), uint64_t{0});
    page_.reset();
    jobs_.reset();
    device_.reset();
    devsim_.Stop();
}

void PcPortDevSimTest::ChooseLogMode(const QString& mode) {
    auto* modes = Find<QComboBox>("logModeList");
    const int index = modes->findText(mode);
    QVERIFY(index >= 0);
    modes->setCurrentIndex(index);
    emit modes->activated(index);
    QCOMPARE(page_->Model().Current().logModeIndex, index);
}

void PcPortDevSimTest::TypeByte(uint8_t byte) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(byte)));
    QCoreApplication::sendEvent(Find<CCommEditCtrl>("logWindow"), &press);
}

bool PcPortDevSimTest::Shown(const std::string& text) const {
    for (const std::string& s : messages_->Texts()) {
        if (s == text)
            return true;
    }
    return false;
}

bool PcPortDevSimTest::ShownStartingWith(const std::string& text) const {
    for (const std::string& s : messages_->Texts()) {
        if (s.rfind(text, 0) == 0)
            return true;
    }
    return false;
}

void PcPortDevSimTest::RunJob(const char* button) {
    Find<QPushButton>(button)->click();
    QVERIFY(jobs_->IsBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!jobs_->IsBusy(), 60'000);
    QCoreApplication::processEvents();
}

int PcPortDevSimTest::OnLine(std::function<int()> fn) {
    int result = -1;
    bool ended = false;
    if (!jobs_->Run(QStringLiteral("test"), std::move(fn), [&](int r) {
            result = r;
            ended = true;
        }))
        return -1000;
    if (!QTest::qWaitFor([&] { return ended; }, 30'000))
        return -2000;
    return result;
}

void PcPortDevSimTest::applyOpensThePortAndTheDeviceAnswersInMonitorModeAndCommands() {
    QVERIFY(Serve());
    // Closed from the tab, then opened again with Apply (both jobs, during which the port's
    // controls are disabled): the profile gets the port back.
    Find<QRadioButton>("closePortButton")->click();
    QVERIFY(!Find<QPushButton>("applyButton")->isEnabled());
    WaitIdle();
    QVERIFY(!device_->GetPort().IsOpen());
    QVERIFY(Find<QRadioButton>("closePortButton")->isChecked());
    profile_->WriteProfileString("Settings", "Port", "");
    profile_->WriteProfileString("Settings", "CommSettings", "");
    Find<QPushButton>("applyButton")->click();
    WaitIdle();
    QVERIFY(device_->GetPort().IsOpen());
    QVERIFY(Find<QRadioButton>("openPortButton")->isChecked());
    QCOMPARE(QString::fromStdString(profile_->GetProfileString("Settings", "Port", "")),
             QString::fromStdString(maintUrl_));
    QCOMPARE(QString::fromStdString(profile_->GetProfileString("Settings", "CommSettings", "")),
             QString::number(PortNumberOf(maintUrl_)) + QStringLiteral(" 9600 8 0 0"));
    QVERIFY(messages_->shown.empty());
    QCOMPARE(status_->Last(), PortOpenText(maintUrl_, 9600));

    // Another network port typed in: the status line names it, and the device's own port stays
    // in the list (stored without a colon added), so it can be chosen again.
    auto* ports = Find<QComboBox>("portList");
    QVERIFY(ports->isEditable());
    ports->setEditText(QString::fromStdString(airUrl_));
    Find<QPushButton>("applyButton")->click();
    WaitIdle();
    QVERIFY2(messages_->shown.empty(),
             messages_->Texts().empty() ? "" : messages_->Texts()[0].c_str());
    QCOMPARE(status_->Last(), PortOpenText(airUrl_, 9600));
    for (const std::string& url : {maintUrl_, airUrl_})
        QVERIFY2(ports->findText(QString::fromStdString(url)) >= 0, url.c_str());
    ports->setCurrentIndex(ports->findText(QString::fromStdString(maintUrl_)));
    Find<QPushButton>("applyButton")->click();
    WaitIdle();
    QCOMPARE(QString::fromStdString(profile_->GetProfileString("Settings", "Port", "")),
             QString::fromStdString(maintUrl_));
    QCOMPARE(OnLine([&] { return device_->Ping(1); }), 0);

    // Monitor Mode (a first start's mode): the ping typed into the window reaches the
    // device, and its answer shows in hex as it arrives.
    QCOMPARE(Find<QComboBox>("logModeList")->currentText(), QStringLiteral("Monitor Mode"));
    Find<QPushButton>("clearButton")->click();
    QVERIFY(!LogText().contains(QStringLiteral("90")));
    TypeByte(0x80);
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("90")), 5000);

    // Commands: the window sends nothing; the tab's own command exchange shows once the
    // device work has ended, as the sheet hands the line over to it and back.
    ChooseLogMode(QStringLiteral("Commands"));
    Find<QPushButton>("clearButton")->click();
    QVERIFY(!page_->Model().TypeCharacter(U'x'));
    page_->EnterBackgroundLogMode();
    QCOMPARE(OnLine([&] { return device_->Ping(1); }), 0);
    page_->RestoreLogSettings();
    QTRY_VERIFY_WITH_TIMEOUT(
        LogText().contains(QStringLiteral("80")) && LogText().contains(QStringLiteral("90")), 5000);

    QVERIFY(messages_->shown.empty());
}

void PcPortDevSimTest::overrideWithoutProgramHandsTheLineToTheDevicePortAndTakesItBack() {
    QVERIFY(Serve());
    ChooseLogMode(QStringLiteral("Terminal Mode"));
    if (!Find<QCheckBox>("echoCheck")->isChecked())
        Find<QCheckBox>("echoCheck")->click();
    auto* programs = Find<QComboBox>("programList");
    const int none = programs->findText(QString::fromLatin1(kNoProgram));
    QVERIFY(none >= 0);
    programs->setCurrentIndex(none);
    emit programs->activated(none);
    Find<QComboBox>("baudList")->setCurrentIndex(7);  // 115200

    RunJob("initiateButton");
    QVERIFY(Shown(OverrideQuestion("115200")));
    QVERIFY(Shown(DisconnectMessage(50)));
    QVERIFY(device_->GetPort().IsOpen());
    QCOMPARE(device_->GetPort().GetBaudRate(), 115200);
    QCOMPARE(status_->Last(), PassThroughText(maintUrl_, 115200));
    QCOMPARE(Find<QComboBox>("logModeList")->currentText(), QStringLiteral("Terminal Mode"));

    // The device passes the line through: typed text reaches the device port, and what the
    // equipment there answers shows in the window.
    auto far = OpenFarSide(deviceUrl_, 115200);
    QVERIFY(far);
    QTest::keyClicks(Find<CCommEditCtrl>("logWindow"), "hello");
    QTest::keyClick(Find<CCommEditCtrl>("logWindow"), Qt::Key_Return);
    QCOMPARE(HearUntil(*far, "hello\r"), std::string("hello\r"));
    Say(*far, "answer from the field\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("hello")) &&
                                 LogText().contains(QStringLiteral("answer from the field")),
                             5000);
    // Monitor Mode on the same line shows the far side's bytes in hex.
    ChooseLogMode(QStringLiteral("Monitor Mode"));
    Say(*far, "OK");
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("4F 4B")), 5000);

    // Exit Override: the break ends the pass-through, the device is read again at its own
    // rate and answers its own commands; the far side hears no more of the line.
    RunJob("exitOverrideButton");
    QVERIFY(!Shown(kRereadFailed));
    QCOMPARE(device_->GetPort().GetBaudRate(), 9600);
    HearUntil(*far, "", 200ms);  // whatever the break left
    QCOMPARE(OnLine([&] { return device_->Ping(1); }), 0);
    QTest::keyClicks(Find<CCommEditCtrl>("logWindow"), "after");
    QVERIFY(HearUntil(*far, "after", 500ms).find("after") == std::string::npos);
}

void PcPortDevSimTest::overrideProgramStartedByTheTabFindsThePassThrough() {
    QVERIFY(Serve());
    // The program is started by the tab itself; it opens the maintenance port at the rate it
    // is given and talks to the equipment on the device port.
    page_->Overrides().Browse(OVERRIDE_PROBE);
    page_->Overrides().SetParameters(maintUrl_ + " 19200");
    Find<QComboBox>("baudList")->setCurrentIndex(4);  // 19200; the device's own rate is 9600

    std::atomic<bool> heardProbe{false};
    std::thread field([&] {
        auto far = OpenFarSide(deviceUrl_, 19200);
        if (!far || HearUntil(*far, "probe\r", 30s).find("probe\r") == std::string::npos)
            return;
        heardProbe = true;
        Say(*far, "ok\r");
        std::this_thread::sleep_for(300ms);
    });
    Find<QPushButton>("initiateButton")->click();
    const bool started = jobs_->IsBusy();
    QTRY_VERIFY_WITH_TIMEOUT(!jobs_->IsBusy(), 60'000);
    field.join();
    QVERIFY(started);
    QVERIFY(heardProbe);
    QVERIFY(Shown(RunningMessage()));
    QVERIFY(!ShownStartingWith(kFailedToStart));
    QVERIFY(!Shown(kRereadFailed));
    QCOMPARE(device_->GetPort().GetBaudRate(), 9600);
    QCOMPARE(OnLine([&] { return device_->Ping(1); }), 0);
}

#ifdef KESTRUNE_IOCAL
void PcPortDevSimTest::calibrationProgramRunsThroughThePassThroughAtTheModbusRate() {
    // The I/O client's coprocessor speaks Modbus at 38400 behind the maintenance line; the
    // simulator writes down every byte of that line with its settings.
    test::TempDir dir;
    const std::string transcript = dir.Path() + "/line.txt";
    QVERIFY(Serve({"--family", "3", "--io-baud", "38400", "--transcript", transcript}, false));
    // The calibration program's own profile names the maintenance port and the coprocessor's
    // settings (it finds the device's own rate by itself); once connected it saves its window
    // and leaves by itself.
    const QString config = QString::fromStdString(dir.Path() + "/config");
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Fernshade")));
    {
        std::ofstream ini((config + QStringLiteral("/Fernshade/KestruneIoCal.conf")).toStdString());
        ini << "[Communication]\nPort=" << maintUrl_
            << "\nAutoPort=0\nCommParams=5,1,0,0,192,0,500,1000\n";
    }
    const QString picture = QString::fromStdString(dir.Path() + "/iocal.png");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.Path() + "/data"));
    qputenv("KESTRUNEIOCAL_SCREENSHOT", picture.toLocal8Bit());
    profile_->WriteProfileString("Settings", "IoCalProgram", KESTRUNE_IOCAL);

    auto* programs = Find<QComboBox>("programList");
    const int iocal = programs->findText(QStringLiteral("KestruneIoCal"));
    QVERIFY(iocal >= 0);
    programs->setCurrentIndex(iocal);
    emit programs->activated(iocal);
    RunJob("initiateButton");
    qunsetenv("KESTRUNEIOCAL_SCREENSHOT");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");

    QVERIFY(Shown(OverrideQuestion("38400")));
    QVERIFY(Shown(RunningMessage()));
    QVERIFY(!ShownStartingWith(kFailedToStart));
    QVERIFY(!Shown(kRereadFailed));
    QVERIFY(QFileInfo::exists(picture));  // the program ran to its first reading
    // The coprocessor answered Modbus ASCII requests (":" first) at its rate through the
    // pass-through.
    std::ifstream line(transcript);
    int answers = 0;
    for (std::string text; std::getline(line, text);) {
        if (text.find(" to-host 3a 38400-8N1") != std::string::npos)
            ++answers;
    }
    QVERIFY2(answers > 0, qPrintable(QString::number(answers)));
    // The line is the tab's again and the device was read again: the calibration program
    // moves the maintenance rate to the Modbus rate, and the search follows it there.
    QCOMPARE(device_->GetPort().GetBaudRate(), 38400);
    QCOMPARE(OnLine([&] { return device_->Ping(1); }), 0);
}
#endif

QTEST_MAIN(PcPortDevSimTest)
#include "PcPortDevSimTest.moc"
