// The calibration program against a simulated wireless I/O client (kestrune-devsim --family 3
// on its own loopback port): start-up connects by itself, the reading dialog shows the live
// input and hands back what was entered with the two readings, Exit leaves the device's
// microcontroller answering again, and the stored window position.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CommProfile.h"
#include "calibration/MicroCommands.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"
#include "iocal/CKestruneIoCalApp.h"
#include "iocal/CMainFrame.h"
#include "iocal/CMyPropertySheet.h"
#include "iocal/CalPages.h"
#include "iocal/Dialogs.h"
#include "iocal/ValueDialogs.h"
#include "profile/QtProfile.h"
#include "shell/JobRunner.h"
#include "tests/iocal/RecordingBoxes.h"
#include "tests/support/DevSimProgram.h"

namespace kestrune::test {

using iocal::CKestruneIoCalApp;
using iocal::FindControl;

namespace {

// A simulated family 3 device on its own loopback port.
struct SimulatedDevice : DevSimProgram {
    explicit SimulatedDevice(const std::vector<std::string>& extra = {})
        : DevSimProgram(DEVSIM_BINARY, WithFamily3(extra)) {}
    static std::vector<std::string> WithFamily3(const std::vector<std::string>& extra) {
        std::vector<std::string> options = {"--family", "3", "--listen", "127.0.0.1:0"};
        options.insert(options.end(), extra.begin(), extra.end());
        return options;
    }
};

// The program on a throw-away INI profile.
struct Program {
    explicit Program(const std::string& port) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.Path()));
        profile = std::make_unique<QtProfile>(
            QtProfile::IniFile{QString::fromStdString(dir.Path() + "/iocal.ini")});
        profile->WriteProfileString("Communication", "Port", port);
        profile->WriteProfileInt("Communication", "AutoPort", 0);
        profile->WriteProfileString("Communication", "CommParams", "3,1,0,0,1,1,500,1000");
    }
    ~Program() {
        if (app)
            app->Worker().WaitIdle();
    }
    // Starts the program and waits for its first Connect; the code it ended with.
    int Start(const std::string& commandLine = "") {
        app = std::make_unique<CKestruneIoCalApp>(*profile, &boxes);
        QSignalSpy finished(app.get(), &CKestruneIoCalApp::ConnectFinished);
        app->InitInstance(commandLine);
        if (!finished.wait(30000))
            return -1;
        app->Worker().WaitIdle();  // the page's first reading
        return finished.at(0).at(0).toInt();
    }
    // A control of the page shown (ids repeat across pages), else of the frame.
    QWidget* Control(int id) const {
        if (QWidget* onPage = FindControl(app->Sheet()->CurrentPage(), id))
            return onPage;
        return FindControl(app->MainFrame(), id);
    }
    QString Text(int id) const {
        QWidget* w = Control(id);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        return {};
    }

    TempDir dir;
    std::unique_ptr<QtProfile> profile;
    RecordingBoxes boxes;
    std::unique_ptr<CKestruneIoCalApp> app;
};

// The microcontroller answers a ping on the port (8N2 at 9600 baud).
bool MicroAnswers(const std::string& port) {
    CWioDevice device;
    SCommSettings settings;
    settings.portName = port;
    settings.baudIndex = 3;
    device.Link().SetSettings(settings);
    if (!device.Link().OpenForMicro())
        return false;
    bool answered = false;
    {
        auto hold = CModbusLink::LockPort();
        answered = MicroCommands(*CModbusLink::PortHandle(), SystemClock::Instance()).Ping();
    }
    device.Link().Close();
    return answered;
}

QString Trimmed(float value) {
    return QString::fromStdString(FormatValue(value)).trimmed();
}

}  // namespace

class IoCalProgramTest : public QObject {
    Q_OBJECT
private slots:
    void startupConnectsAndReadsTheFirstPage() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        Program program(device.url);
        QCOMPARE(program.Start(), 0);
        QCOMPARE(program.app->Sheet()->StatusText(),
                 QString::fromStdString("Status: Connected on " + device.url));
        QVERIFY(program.boxes.shown.empty());
        // The AI page was activated: the record's entries and the live value are shown.
        QCOMPARE(program.app->Sheet()->CurrentPage()->TemplateId(), iocal::CAiCalPage::kTemplate);
        QVERIFY(!program.Text(1304).isEmpty());
        QCOMPARE(program.Text(1304), Trimmed(program.app->Device().Ai(0).value));
        QCOMPARE(program.Text(1002), QString("0.000"));  // the low target
        QCOMPARE(program.app->Sheet()->PageCount(), 3);  // no test page outside development
    }

    void readingDialogShowsTheLiveInputAndHandsBackTheEntry() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        Program program(device.url);
        QCOMPARE(program.Start(), 0);

        // The low point opens the reading dialog for AI 1; the technician waits for two
        // continuous readings, then types the true value.
        QString shownReading;
        QString shownCaption;
        bool continuousChecked = false;
        bool answered = false;
        float liveCalibrated = 0.0f;
        float liveScaled = 0.0f;
        QTimer script;
        script.setInterval(50);
        int ticks = 0;
        connect(&script, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<iocal::CGetReading*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            if (++ticks < 50)  // 2.5 s: the one-second timer has read again meanwhile
                return;
            shownCaption = dialog->windowTitle();
            shownReading = qobject_cast<QLabel*>(FindControl(dialog, 1165))->text();
            continuousChecked =
                qobject_cast<QAbstractButton*>(FindControl(dialog, 1126))->isChecked();
            liveCalibrated = program.app->Device().Ai(0).value;
            liveScaled = program.app->Device().Ai(0).scaled;
            qobject_cast<QLineEdit*>(FindControl(dialog, 1001))->setText("1.25");
            answered = true;
            qobject_cast<QPushButton*>(FindControl(dialog, 1))->click();
        });
        script.start();
        // "Update" on: the dialog opens with "Continuous" checked.
        qobject_cast<QAbstractButton*>(program.Control(1049))->click();
        qobject_cast<QPushButton*>(program.Control(1030))->click();
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 30000));
        program.app->Worker().WaitIdle();

        QCOMPARE(shownCaption, QString("Enter Low Calibration Value"));
        QVERIFY(continuousChecked);
        // The live value of the simulated input ("%9.3f"), as read last: not the "00.000" the
        // dialog starts with.
        QCOMPARE(shownReading, QString::fromStdString(FormatValue(liveCalibrated)));
        QVERIFY(liveCalibrated > 1.0f);
        // Handed back: the entry and the two readings of the last request.
        QCOMPARE(program.Text(1051), QString("1.250"));
        QCOMPARE(program.Text(1001), Trimmed(liveCalibrated));
        const CAiCalModel& ai = program.app->AiModel();
        QCOMPARE(ai.UserValue(0), 1.25f);
        QCOMPARE(ai.ScaledReading(0), liveScaled);
        QVERIFY(liveScaled != 0.0f);
        // The 100 % point is next.
        QVERIFY(program.Control(1011)->isEnabled());
        QVERIFY(!program.Control(1030)->isEnabled());
    }

    // A port alone on the command line selects it; File > Communication then offers the
    // network port in use, and OK keeps it and connects again.
    void communicationKeepsTheNetworkPortInUse() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        Program program("rfc2217://127.0.0.1:1");  // nothing answers there
        QCOMPARE(program.Start(device.url), 0);
        QCOMPARE(program.profile->GetProfileString("Communication", "Port", ""), device.url);

        QString offered;
        bool answered = false;
        QTimer script;
        connect(&script, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<iocal::CComDiagDlg*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            offered = qobject_cast<QComboBox*>(FindControl(dialog, iocal::CComDiagDlg::kPort))
                          ->currentText();
            qobject_cast<QPushButton*>(FindControl(dialog, iocal::CComDiagDlg::kOk))->click();
        });
        script.start(20);
        QSignalSpy finished(program.app.get(), &CKestruneIoCalApp::ConnectFinished);
        program.app->MainFrame()->Action(iocal::CMainFrame::kCommunication)->trigger();
        QVERIFY(answered);
        QCOMPARE(offered, QString::fromStdString(device.url));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(program.profile->GetProfileString("Communication", "Port", ""), device.url);
        QVERIFY(program.boxes.shown.empty());  // no "There are no available COM ports"
        program.app->Worker().WaitIdle();
    }

    void developmentModeAddsTheModbusTestPage() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        Program program(device.url);
        program.profile->WriteProfileInt("", "Development", DevelopmentValue());
        QCOMPARE(program.Start(), 0);
        QCOMPARE(program.app->Sheet()->PageCount(), 4);
        program.app->Sheet()->Tabs()->setCurrentIndex(3);
        QCOMPARE(program.app->Sheet()->CurrentPage()->TemplateId(), iocal::CMbTestPage::kTemplate);

        // A register range read into the list, one line per register.
        qobject_cast<QLineEdit*>(program.Control(1038))->setText("83");
        qobject_cast<QLineEdit*>(program.Control(1039))->setText("84");
        qobject_cast<QPushButton*>(program.Control(1040))->click();
        program.app->Worker().WaitIdle();
        const QString list = qobject_cast<QPlainTextEdit*>(program.Control(1025))->toPlainText();
        QVERIFY2(list.startsWith("83,") && list.contains("\n84,"), qPrintable(list));
        QVERIFY(program.boxes.shown.empty());

        // "Update": the response delay and the write count refresh once a second.
        qobject_cast<QAbstractButton*>(program.Control(1053))->click();
        QVERIFY(QTest::qWaitFor([&] { return !program.Text(1000).isEmpty(); }, 5000));
        QVERIFY(program.Text(1000) != "-error-");
        QVERIFY(!program.Text(1001).isEmpty() && program.Text(1001) != "-error-");
        QVERIFY(program.boxes.shown.empty());
    }

    void exitSendsTheBreakAndTheMicrocontrollerAnswersAgain() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        {
            Program program(device.url);
            QCOMPARE(program.Start(), 0);
            QSignalSpy quit(program.app.get(), &CKestruneIoCalApp::Quit);
            qobject_cast<QPushButton*>(program.Control(iocal::CMyPropertySheet::kExit))->click();
            QVERIFY(quit.wait(10000));
            QVERIFY(!program.app->MainFrame()->isVisible());
            QCOMPARE(CModbusLink::PortHandle(), nullptr);
        }
        QVERIFY(MicroAnswers(device.url));
    }

    void closingTheFrameAlsoEndsThePassThrough() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        {
            Program program(device.url);
            QCOMPARE(program.Start(), 0);
            QSignalSpy quit(program.app.get(), &CKestruneIoCalApp::Quit);
            program.app->MainFrame()->close();
            QCOMPARE(quit.count(), 1);
            QCOMPARE(CModbusLink::PortHandle(), nullptr);
        }
        QVERIFY(MicroAnswers(device.url));
    }

    // File > Communication closes the link: the pass-through ends with it, so that the device
    // answers again whether the technician then connects or cancels and leaves.
    void communicationEndsThePassThrough() {
        SimulatedDevice device;
        QVERIFY(!device.url.empty());
        Program program(device.url);
        QCOMPARE(program.Start(), 0);
        bool cancelled = false;
        bool answered = false;
        QTimer script;
        connect(&script, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<iocal::CComDiagDlg*>(QApplication::activeModalWidget());
            if (!dialog || cancelled)
                return;
            cancelled = true;
            // The dialog is open and the link closed: the microcontroller answers.
            answered = MicroAnswers(device.url);
            qobject_cast<QPushButton*>(FindControl(dialog, iocal::CComDiagDlg::kCancel))->click();
        });
        script.start(20);
        program.app->MainFrame()->Action(iocal::CMainFrame::kCommunication)->trigger();
        QVERIFY(cancelled);
        QVERIFY(answered);
        QCOMPARE(CModbusLink::PortHandle(), nullptr);
    }

    void windowPlacementWithSumZeroIsIgnored_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("moves");
        QTest::newRow("all zero") << "0 0 0 0" << false;
        QTest::newRow("sum zero") << "400 -150 -50 -200" << false;
        QTest::newRow("a rectangle") << "400 150 650 120" << true;
    }
    void windowPlacementWithSumZeroIsIgnored() {
        QFETCH(QString, stored);
        QFETCH(bool, moves);
        // Where the system puts the frame: a run without a stored rectangle. No device: the
        // search ends at once on a port that does not open.
        const std::string deadPort = "rfc2217://127.0.0.1:1";
        QPoint systemPlace;
        {
            Program first(deadPort);
            first.profile->WriteProfileInt("Communication", "AutoBaud", 0);
            QCOMPARE(first.Start(), 1);
            systemPlace = first.app->MainFrame()->pos();
        }
        Program program(deadPort);
        program.profile->WriteProfileInt("Communication", "AutoBaud", 0);
        program.profile->WriteProfileString("Settings", "WindowPlacement", stored.toStdString());
        QCOMPARE(program.Start(), 1);
        QCOMPARE(program.app->MainFrame()->pos(), moves ? QPoint(150, 120) : systemPlace);
        QVERIFY(systemPlace != QPoint(150, 120));

        // Closing writes the normal rectangle, frame included, as bottom, left, right, top.
        program.app->MainFrame()->close();
        const QRect frame = program.app->MainFrame()->frameGeometry();
        const std::string expected =
            std::to_string(frame.y() + frame.height()) + ' ' + std::to_string(frame.x()) + ' ' +
            std::to_string(frame.x() + frame.width()) + ' ' + std::to_string(frame.y());
        QCOMPARE(program.profile->GetProfileString("Settings", "WindowPlacement", ""), expected);
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::IoCalProgramTest)
#include "IoCalProgramTest.moc"
