// The calibration program's three pages against a simulated wireless I/O client whose analog
// input, analog output and RTD are off by a gain and an offset: each calibration is done the
// way a technician does it, through the page's buttons and the value and reading dialogs (the
// entries typed from a script, the calibrator set and the meter read on the simulated
// instrument), and afterwards the device reads, and drives, true.
//
// The device is the in-process simulator on its virtual clock, so the test can change an
// input's true value whenever it likes. Its clock and line are used by one thread at a time:
// the program's worker while a job runs, the window's thread otherwise (the reading dialog
// runs there while the job that opened it waits); the test touches the instrument only from
// the window's thread, while no job runs or while a dialog holds the job.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/ValueEntry.h"
#include "iocal/CKestruneIoCalApp.h"
#include "iocal/CMyPropertySheet.h"
#include "iocal/CalPages.h"
#include "iocal/CalibrationRecordDlg.h"
#include "iocal/TrendPlot.h"
#include "iocal/ValueDialogs.h"
#include "profile/QtProfile.h"
#include "shell/JobRunner.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "tests/iocal/RecordingBoxes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/KnownErrorsInstrument.h"

namespace kestrune::test {

using iocal::FindControl;

namespace {

constexpr float kAiNoiseVolts = KnownErrorsInstrument::kAiNoiseVolts;
constexpr float kRtdNoise = KnownErrorsInstrument::kRtdNoise;

// Answers the modal dialogs that open next, one after the other: each of fns sees its dialog
// and presses one of its buttons.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QDialog&)> fn)
        : ModalAnswer(std::vector<std::function<void(QDialog&)>>{std::move(fn)}) {}
    explicit ModalAnswer(std::vector<std::function<void(QDialog&)>> fns) : fns_(std::move(fns)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || current_ || answered_ == fns_.size())
                return;
            current_ = dialog;  // until it is gone
            fns_[answered_++](*dialog);
        });
        timer_.start(20);
    }
    bool Done() const { return answered_ == fns_.size(); }

private:
    std::vector<std::function<void(QDialog&)>> fns_;
    QTimer timer_;
    size_t answered_ = 0;
    QPointer<QDialog> current_;
};

template <typename T>
T* Find(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

QString Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
    return text;
}

// A family 3 device with the instrument's known errors, and the program connected to it.
class Bench {
public:
    Bench() {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir_.Path()));
        profile_ = std::make_unique<QtProfile>(
            QtProfile::IniFile{QString::fromStdString(dir_.Path() + "/iocal.ini")});
        profile_->WriteProfileString("Communication", "Port", instrument_.line->PortName());
        profile_->WriteProfileInt("Communication", "AutoPort", 0);
        profile_->WriteProfileString("Communication", "CommParams", "3,1,0,0,1,1,500,1000");
    }
    ~Bench() {
        if (app)
            app->Worker().WaitIdle();
        app.reset();
    }

    // Starts the program; true once its first Connect has reached the device.
    bool Start() {
        app = std::make_unique<iocal::CKestruneIoCalApp>(*profile_, &boxes,
                                                         instrument_.line->Clock());
        QSignalSpy finished(app.get(), &iocal::CKestruneIoCalApp::ConnectFinished);
        app->InitInstance("");
        if (!finished.wait(30000))
            return false;
        app->Worker().WaitIdle();
        return finished.at(0).at(0).toInt() == 0;
    }
    void ShowPage(int index) {
        app->Sheet()->Tabs()->setCurrentIndex(index);
        app->Worker().WaitIdle();
    }
    QWidget* Page() const { return app->Sheet()->CurrentPage(); }
    void Click(int id) {
        auto* button = Find<QAbstractButton>(Page(), id);
        QVERIFY2(button && button->isEnabled(), qPrintable(QString::number(id)));
        button->click();
        app->Worker().WaitIdle();
    }
    // A field that opens its value dialog when clicked; the dialog gets `value` and OK.
    bool EnterInField(int id, const std::function<float()>& value, QString* caption = nullptr) {
        ModalAnswer answer([&](QDialog& dialog) {
            if (caption)
                *caption = dialog.windowTitle();
            Find<QLineEdit>(&dialog, iocal::CGetFloatDlg::kEdit)->setText(Number(value()));
            Find<QPushButton>(&dialog, iocal::CGetFloatDlg::kOk)->click();
        });
        QTest::mouseClick(Find<QWidget>(Page(), id), Qt::LeftButton);
        app->Worker().WaitIdle();
        return answer.Done();
    }
    float FieldValue(int id) const {
        return ParseEntry(Find<QLineEdit>(Page(), id)->text().toStdString());
    }
    sim::IoRegisterMap& Registers() { return instrument_.coprocessor->Registers(); }

    RecordingBoxes boxes;
    std::unique_ptr<iocal::CKestruneIoCalApp> app;

private:
    KnownErrorsInstrument instrument_;
    TempDir dir_;
    std::unique_ptr<QtProfile> profile_;
};

}  // namespace

class IoCalInstrumentTest : public QObject {
    Q_OBJECT
private slots:
    void analogInputReadsTrueAfterAFivePointCalibrationOnThePage() {
        Bench bench;
        QVERIFY(bench.Start());
        QCOMPARE(bench.app->Sheet()->CurrentPage()->TemplateId(), iocal::CAiCalPage::kTemplate);
        auto* trend = bench.Page()->findChild<iocal::CTrendPlot*>();
        QVERIFY(trend && !trend->isVisible());

        // No calibration yet: the record window says where the record will be kept, and
        // that there is no certificate.
        bench.Click(iocal::CMyPropertyPage::kRecordButton);
        QVERIFY(bench.boxes.shown.empty());
        iocal::CCalibrationRecordDlg* record = bench.app->RecordWindow();
        QVERIFY(record && record->isVisible());
        QVERIFY(Find<QLabel>(record, iocal::CCalibrationRecordDlg::kRecordPath)
                    ->text()
                    .startsWith("No calibration has been recorded yet"));
        QVERIFY(
            !Find<QWidget>(record, iocal::CCalibrationRecordDlg::kCopyCertificate)->isEnabled());
        QVERIFY(!bench.app->Certificate());
        record->close();

        // "Update" on: the "Value:" field follows the input once a second and the trend
        // keeps each reading. The reading at a true value is the first refresh after it is set.
        bench.Click(1049);
        QVERIFY(trend->isVisible());
        const CTrendRing& ring = bench.app->AiModel().Trend();
        auto readsAt = [&](float value) {
            bench.app->Worker().WaitIdle();
            bench.Registers().Ai(0).trueValue = value;
            const int64_t last = ring.Empty() ? -1 : ring.Points().back().timeMs;
            if (!QTest::qWaitFor(
                    [&] { return !ring.Empty() && ring.Points().back().timeMs > last; }, 5000))
                return NAN;
            bench.app->Worker().WaitIdle();
            return bench.FieldValue(1304);
        };
        // Noise of the signal in engineering units (25 units per volt, a little less with the
        // stage's gain), on this reading and on the readings the calibration was taken from,
        // and the last digit shown.
        const float noise = 2.0f * kAiNoiseVolts * 25.0f + 1e-3f;
        const float trueValues[5] = {0.0f, 25.0f, 50.0f, 75.0f, 100.0f};
        for (float v : trueValues) {
            const float before = readsAt(v);
            qInfo("AI 1 before calibration: true %.3f reads %.3f", double(v), double(before));
            QVERIFY2(std::fabs(before - v) > noise, qPrintable(QString::number(before)));
        }
        QVERIFY(ring.Size() >= 5);
        QCOMPARE(trend->Trend().Size(), ring.Size());

        // "5 Point": low, 100 %, 75 %, 50 %, 25 %. At each point the technician sets the
        // calibrator to the target, presses "Now" and types the value the calibrator gives.
        // After the last point the calibration is written, and the points are taken again
        // as left.
        QCOMPARE(Find<QComboBox>(bench.Page(), 1312)->currentText(), QString("5 Point"));
        const std::vector<int> order{0, 4, 3, 2, 1};
        std::vector<QString> captions;
        auto point = [&](int k) {
            return [&, k](QDialog& dialog) {
                const float v = trueValues[k];
                captions.push_back(dialog.windowTitle());
                bench.Registers().Ai(0).trueValue = v;
                Find<QPushButton>(&dialog, iocal::CGetReading::kNow)->click();
                Find<QLineEdit>(&dialog, iocal::CGetReading::kValue)->setText(Number(v));
                Find<QPushButton>(&dialog, 1)->click();
            };
        };
        for (int k : order) {
            std::vector<std::function<void(QDialog&)>> answers{point(k)};
            if (k == order.back())
                for (int j : order)
                    answers.push_back(point(j));
            ModalAnswer answer(answers);
            bench.Click(iocal::CAiCalPage::kPointButtons[static_cast<size_t>(k)]);
            QVERIFY(answer.Done());
        }
        QCOMPARE(captions.size(), size_t{10});
        for (size_t n = 0; n < order.size(); ++n) {
            QCOMPARE(captions[n], QString(CAiCalModel::PointPrompt(order[n])));
            QCOMPARE(captions[5 + n], QString(CAiCalModel::AsLeftPrompt(order[n])));
        }
        QCOMPARE(bench.boxes.shown,
                 (std::vector<std::string>{
                     "Calibration Complete",
                     "As-left check of AI 1: PASS, tolerance +/-0.500 eng. units"}));
        // The record read back: the entries as typed, the low button enabled again.
        for (int k = 0; k < 5; ++k) {
            const auto at = static_cast<size_t>(k);
            QCOMPARE(bench.FieldValue(iocal::CAiCalPage::kEntries[at]), trueValues[k]);
        }
        QVERIFY(Find<QWidget>(bench.Page(), iocal::CAiCalPage::kPointButtons[0])->isEnabled());

        for (float v : trueValues) {
            const float after = readsAt(v);
            qInfo("AI 1 after calibration: true %.3f reads %.3f", double(v), double(after));
            QVERIFY2(std::fabs(after - v) <= noise, qPrintable(QString::number(after)));
        }
        for (float v : {12.5f, 60.0f}) {
            const float after = readsAt(v);
            QVERIFY2(std::fabs(after - v) <= noise, qPrintable(QString::number(after)));
        }

        // The record's line, and the certificate: shown in the record window and saved as
        // PDF.
        const SRecordLocation where = bench.app->Log().Locate();
        QVERIFY(where.openable);
        std::ifstream in(where.file);
        std::stringstream text;
        text << in.rdbuf();
        QVERIFY2(text.str().find(",7730617-006,6,192,AI 1,5 Point,eng. units,100.000,0.500,FAIL,"
                                 "PASS,Low,0.000,") != std::string::npos,
                 text.str().c_str());
        bench.Click(iocal::CMyPropertyPage::kRecordButton);
        QVERIFY(record->isVisible());
        QVERIFY(Find<QLabel>(record, iocal::CCalibrationRecordDlg::kRecordPath)
                    ->text()
                    .contains(QString::fromStdString(where.file.string())));
        const QString shown =
            Find<QTextBrowser>(record, iocal::CCalibrationRecordDlg::kCertificate)->toPlainText();
        QVERIFY2(shown.contains("Calibration Certificate") && shown.contains("AI 1: 5 Point") &&
                     shown.contains("7730617-006"),
                 qPrintable(shown));
        QVERIFY(bench.app->Certificate());
        std::ifstream pdf(*bench.app->Certificate(), std::ios::binary);
        std::string head(5, '\0');
        pdf.read(head.data(), 5);
        QCOMPARE(head, std::string("%PDF-"));
        QVERIFY(Find<QLabel>(record, iocal::CCalibrationRecordDlg::kCertificatePath)
                    ->text()
                    .contains(QString::fromStdString(bench.app->Certificate()->string())));
        // Pressed again without a new calibration, the same certificate stands.
        const std::filesystem::path first = *bench.app->Certificate();
        bench.Click(iocal::CMyPropertyPage::kRecordButton);
        QCOMPARE(*bench.app->Certificate(), first);

        // "Update" off: the trend is hidden with the refresh.
        bench.Click(1049);
        QVERIFY(!trend->isVisible());
    }

    void analogOutputDrivesTrueCurrentsAfterItsCalibrationOnThePage() {
        Bench bench;
        QVERIFY(bench.Start());
        bench.ShowPage(1);
        QCOMPARE(bench.app->Sheet()->CurrentPage()->TemplateId(), iocal::CAoCalPage::kTemplate);

        // The output sent at an engineering value, measured on the simulated instrument.
        auto currentAt = [&](float eng) {
            QString caption;
            if (!bench.EnterInField(
                    1041, [eng] { return eng; }, &caption) ||
                caption != "Enter Value for AO")
                return NAN;
            bench.Click(1012);  // "Send AO Value"
            return bench.Registers().TrueOutputMa();
        };
        const float beforeMin = currentAt(0.0f);
        const float beforeMax = currentAt(100.0f);
        qInfo("AO before calibration: 0 (eng.) drives %.4f mA, 100 drives %.4f mA",
              double(beforeMin), double(beforeMax));
        QVERIFY(std::fabs(beforeMin - 4.0f) > 0.01f);
        QVERIFY(std::fabs(beforeMax - 20.0f) > 0.01f);
        QVERIFY(bench.boxes.shown.empty());

        // "Low" then "High": each drives its level, and the meter's reading is typed in; then
        // the meter is read at 0 % and 100 % as left.
        // The dialog shows its prompt; a text that is no number keeps it open and says why.
        QString caption, prompt, problem;
        bool stayedOpen = false;
        ModalAnswer low([&](QDialog& dialog) {
            caption = dialog.windowTitle();
            prompt = Find<QLabel>(&dialog, iocal::CGetFloatDlg::kPrompt)->text();
            auto* edit = Find<QLineEdit>(&dialog, iocal::CGetFloatDlg::kEdit);
            auto* ok = Find<QPushButton>(&dialog, iocal::CGetFloatDlg::kOk);
            edit->setText("nan");
            ok->click();
            stayedOpen = dialog.isVisible();
            problem = Find<QLabel>(&dialog, iocal::CGetFloatDlg::kProblem)->text();
            edit->setText(Number(bench.Registers().TrueOutputMa()));
            ok->click();
        });
        QTest::mouseClick(Find<QWidget>(bench.Page(), 1145), Qt::LeftButton);
        bench.app->Worker().WaitIdle();
        QVERIFY(low.Done());
        QCOMPARE(caption, QString("Enter Measured Value (~4 ma)"));
        QCOMPARE(prompt, caption);
        QVERIFY(stayedOpen);
        QCOMPARE(problem, QString("Not accepted: \"nan\" is not a number"));
        QVERIFY(bench.boxes.shown.empty());
        std::vector<QString> captions;
        auto meter = [&](QDialog& dialog) {
            captions.push_back(dialog.windowTitle());
            Find<QLineEdit>(&dialog, iocal::CGetFloatDlg::kEdit)
                ->setText(Number(bench.Registers().TrueOutputMa()));
            Find<QPushButton>(&dialog, iocal::CGetFloatDlg::kOk)->click();
        };
        ModalAnswer high({meter, meter, meter});
        bench.Click(1151);
        QVERIFY(high.Done());
        QCOMPARE(captions, (std::vector<QString>{"Enter Measured Value (~20 ma)",
                                                 CAoCalModel::kAsLeftMinPrompt,
                                                 CAoCalModel::kAsLeftMaxPrompt}));
        // The output runs at the value the page sent last, as before the calibration.
        QCOMPARE(bench.boxes.shown,
                 (std::vector<std::string>{"AO Calibration Completed",
                                           "As-left check of AO: PASS, tolerance +/-0.080 mA\n"
                                           "The output is set back to 100.000 (Eng. Units)."}));
        QVERIFY(std::fabs(bench.Registers().TrueOutputMa() - 20.0f) <= 0.01f);
        QCOMPARE(bench.FieldValue(1145), ParseEntry(FormatValue(beforeMin)));
        QCOMPARE(bench.FieldValue(1146), ParseEntry(FormatValue(beforeMax)));

        const float afterMin = currentAt(0.0f);
        const float afterMax = currentAt(100.0f);
        qInfo("AO after calibration: 0 (eng.) drives %.4f mA, 100 drives %.4f mA", double(afterMin),
              double(afterMax));
        QVERIFY(std::fabs(afterMin - 4.0f) <= 0.01f);
        QVERIFY(std::fabs(afterMax - 20.0f) <= 0.01f);
        QVERIFY(std::fabs(currentAt(50.0f) - 12.0f) <= 0.01f);
    }

    void rtdReadsTrueAfterItsBiasOnThePage() {
        Bench bench;
        QVERIFY(bench.Start());
        bench.ShowPage(2);
        QCOMPARE(bench.app->Sheet()->CurrentPage()->TemplateId(), iocal::CRtdCalPage::kTemplate);
        QCOMPARE(Find<QComboBox>(bench.Page(), 1045)->currentText(), QString("Metric"));

        // Metric units: the page shows degrees Celsius, labelled. The sensor reads 1.5 °C too
        // warm.
        const QString celsius = QString::fromUtf8("\u00b0C");
        int labelled = 0;
        for (QLabel* label : bench.Page()->findChildren<QLabel*>())
            labelled += label->text() == celsius;
        QCOMPARE(labelled, 2);  // the value and the bias
        const float trueShown = 25.0f;
        const float noise = 2.0f * kRtdNoise + 1e-3f;
        const float before = bench.FieldValue(1003);
        qInfo("RTD 1 before its bias: true %.3f shows %.3f", double(trueShown), double(before));
        QVERIFY(std::fabs(before - trueShown) > noise);

        // Bias: what should be shown less what is shown.
        QString caption;
        QVERIFY(bench.EnterInField(
            1000, [&] { return trueShown - before; }, &caption));
        QCOMPARE(caption, QString("RTD 1 Bias"));
        QCOMPARE(bench.boxes.shown, std::vector<std::string>{"Calibration Complete"});
        // Written as typed: the device takes its bias in the unit it reports.
        QVERIFY(std::fabs(bench.Registers().Rtd(0).bias - (trueShown - before)) < 1e-3f);

        // "Update": every refresh now shows the true temperature.
        bench.Click(1052);
        for (int n = 0; n < 3; ++n) {
            QTest::qWait(1100);
            bench.app->Worker().WaitIdle();
            const float after = bench.FieldValue(1003);
            qInfo("RTD 1 after its bias: true %.3f shows %.3f", double(trueShown), double(after));
            QVERIFY2(std::fabs(after - trueShown) <= noise, qPrintable(QString::number(after)));
        }
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::IoCalInstrumentTest)
#include "IoCalInstrumentTest.moc"
