/*
 * Drives an unattended demonstration through the calibration pages. Steps() builds four scripted
 * steps, which the shared DemoTour driver runs in order, switching tabs and saving screenshots.
 * Each step clicks page controls by id and waits for the worker's jobs. It answers the modal
 * dialogs those jobs open through AnswerAll, which polls for the active modal dialog and feeds it
 * the next scripted answer. The simulated analog input is steered by rewriting the calibrator
 * file. SDemoReadings supplies the meter and thermometer values typed in. PrintedMessageBoxes
 * answers every message with OK and echoes its text to stdout.
 */
#include "iocal/DemoTour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "calibration/ValueEntry.h"
#include "iocal/CKestruneIoCalApp.h"
#include "iocal/CMainFrame.h"
#include "iocal/CMyPropertySheet.h"
#include "iocal/CalPages.h"
#include "iocal/CalibrationRecordDlg.h"
#include "iocal/ValueDialogs.h"
#include "link/transport/RegularFile.h"
#include "shell/DemoTour.h"
#include "shell/JobRunner.h"

namespace kestrune::iocal {

std::optional<SDemoReadings> SDemoReadings::Parse(const std::string& text) {
    // Each key maps to the field it fills. Repeated keys are accepted and the last value wins,
    // while seen counts distinct keys, so all five must appear at least once.
    std::map<std::string, float*> fields;
    SDemoReadings readings;
    fields["ao_min"] = &readings.aoMin;
    fields["ao_max"] = &readings.aoMax;
    fields["ao_left_min"] = &readings.aoLeftMin;
    fields["ao_left_max"] = &readings.aoLeftMax;
    fields["rtd1"] = &readings.rtd1;
    std::map<std::string, bool> seen;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t equals = item.find('=');
        // An item without '=' or with an unknown key rejects the whole text, not just that item.
        if (equals == std::string::npos)
            return std::nullopt;
        const auto field = fields.find(item.substr(0, equals));
        if (field == fields.end())
            return std::nullopt;
        const std::string number = item.substr(equals + 1);
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(number.c_str(), &end);
        // The whole remainder must be a number. An empty value, trailing characters such as "4mA",
        // or an out-of-range value that sets errno all give nullopt.
        if (number.empty() || *end != '\0' || errno != 0)
            return std::nullopt;
        *field->second = value;
        seen[field->first] = true;
    }
    // Empty text yields no items, so seen stays empty and the result is nullopt.
    if (seen.size() != fields.size())
        return std::nullopt;
    return readings;
}

MessageBoxes::Answer PrintedMessageBoxes::Show(const std::string& text, const std::string&, Buttons,
                                               Icon) {
    // Always answers Ok whatever buttons were offered, so the tour never stops at a question.
    std::printf("KestruneIoCal: \"%s\"\n", text.c_str());
    std::fflush(stdout);
    return Answer::Ok;
}

namespace {

// A number as a technician types it.
QString Typed(float value) {
    // Fixed three decimals, so for example 50 becomes "50.000" and 3.93 becomes "3.930".
    return QString::number(static_cast<double>(value), 'f', 3);
}

template <typename T>
T* Control(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

}  // namespace

CDemoTour::CDemoTour(CKestruneIoCalApp& app, QString folder, QString calibrator,
                     SDemoReadings readings, QObject* parent)
    : QObject(parent),
      app_(app),
      folder_(std::move(folder)),
      calibrator_(std::move(calibrator)),
      readings_(readings) {}

bool CDemoTour::SetCalibrator(float value) {
    std::string error;
    return WriteRegularFile(calibrator_.toStdString(),
                            "ai1 = " + Typed(value).toLatin1().toStdString() + "\n", error);
}

void CDemoTour::Wait(int ms) {
    // A local event loop keeps the UI and the worker's queued results moving during the pause.
    // WaitIdle then also waits out any job still running.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    app_.Worker().WaitIdle();
}

bool CDemoTour::Fail(const char* what) {
    std::fprintf(stderr, "KestruneIoCal demo: %s\n", what);
    return false;
}

bool CDemoTour::AnswerAll(const std::function<void()>& open, const std::vector<Answer>& answers) {
    size_t answered = 0;
    // Because a QPointer clears itself when its dialog is destroyed, the next answer is held back
    // until the previous dialog is gone. This means one dialog is never answered twice.
    QPointer<QDialog> current;  // the dialog answered last, until it is gone
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Polling stops answering once every scripted answer is used, so extra dialogs are left
        // alone.
        if (!dialog || current || answered == answers.size())
            return;
        current = dialog;
        answers[answered++](*dialog);
    });
    poll.start(50);
    open();
    // The dialogs open from the job on the worker; wait until all have been answered and the
    // job has ended.
    for (int n = 0; n < 600 && (answered < answers.size() || app_.Worker().IsBusy()); ++n)
        Wait(50);
    return answered == answers.size();
}

bool CDemoTour::Click(int id, const QWidget* page) {
    auto* button = Control<QAbstractButton>(page ? page : app_.Sheet()->CurrentPage(), id);
    // A disabled button counts as failure, so a step cannot go on from a page in the wrong state.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    app_.Worker().WaitIdle();
    return true;
}

bool CDemoTour::ClickField(int id) {
    auto* field = Control<QLineEdit>(app_.Sheet()->CurrentPage(), id);
    if (!field)
        return false;
    // The fields that open a dialog do so when the mouse button is let go over them.
    const QPointF at = field->rect().center();
    // Press and release are sent directly to the field at its centre, with the same position
    // mapped to screen coordinates, copying a real left click.
    QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
    return true;
}

bool CDemoTour::Settled(int tab) {
    // 300 ms lets the tab switch requested by the driver take effect before the shown tab index is
    // checked.
    Wait(300);
    return app_.Sheet()->Tabs()->currentIndex() == tab;
}

std::vector<TourStep> CDemoTour::Steps() {
    // Each step ends with done(worked, the widget to save or null for the main window).
    std::vector<TourStep> steps;

    // --- Calibrate AI: the live value and its trend, then a 5-point calibration of AI 1 with
    // the calibrator set to each target in turn, and the same points again as left.
    steps.push_back(
        {0, "-ai", [this](TourStepDone done) {
             // Control 1049 is clicked after the calibrator is set to 50, so the page starts
             // refreshing against a known input. The 4-second wait then fills the trend.
             if (!SetCalibrator(50.0f) || !Settled(0) || !Click(1049))
                 return done(Fail("the analog input page did not start its refresh"), nullptr);
             Wait(4000);
             auto point = [this](float target) {
                 // Each reading dialog is answered as a technician would: move the calibrator to
                 // the target, take a reading now, type the target as the reference and confirm
                 // with control 1.
                 return [this, target](QDialog& dialog) {
                     SetCalibrator(target);
                     Control<QAbstractButton>(&dialog, CGetReading::kNow)->click();
                     Control<QLineEdit>(&dialog, CGetReading::kValue)->setText(Typed(target));
                     Control<QPushButton>(&dialog, 1)->click();
                 };
             };
             // The points are visited in the model's sequence for a five-point calibration, and k
             // indexes kPointButtons for the button that starts each point.
             const std::vector<int> order = CAiCalModel::SequencePoints(CAiCalModel::kFivePoint);
             for (size_t n = 0; n < order.size(); ++n) {
                 const int k = order[n];
                 std::vector<Answer> answers{point(app_.AiModel().TargetOf(k))};
                 // The last point writes; the as-left check follows.
                 if (n + 1 == order.size())
                     for (int left : order)
                         answers.push_back(point(app_.AiModel().TargetOf(left)));
                 Wait(1000);
                 const int button = CAiCalPage::kPointButtons[static_cast<size_t>(k)];
                 // If any dialog of a point fails to appear within the time limit, the whole step
                 // fails.
                 if (!AnswerAll([this, button] { Click(button); }, answers))
                     return done(Fail("a calibration point did not open its reading dialog"),
                                 nullptr);
             }
             // Afterwards the input reads the calibrator wherever it is set.
             if (!SetCalibrator(60.0f))
                 return done(Fail("cannot set the calibrator"), nullptr);
             Wait(4000);
             done(true, nullptr);
         }});

    // --- Calibrate AO: the two levels, each with the meter's reading, then 0 % and 100 % as
    // left.
    steps.push_back({1, "-ao", [this](TourStepDone done) {
                         // Leaving the analog input page paused its refresh; it is turned off.
                         if (!Click(1049, app_.Sheet()->Page(0)))
                             return done(Fail("the analog input page did not stop its refresh"),
                                         nullptr);
                         // Control 1049 on page 0 is clicked first because the second click there
                         // turns the analog input refresh off.
                         if (!Settled(1))
                             return done(Fail("no analog output page"), nullptr);
                         // Control 1148 opens one meter dialog for the low level. Control 1151
                         // then opens three in order: the high level, then 0 % and 100 % as left.
                         const bool asked =
                             AnswerAll([this] { Click(1148); }, {TypeMeter(readings_.aoMin)}) &&
                             AnswerAll([this] { Click(1151); },
                                       {TypeMeter(readings_.aoMax), TypeMeter(readings_.aoLeftMin),
                                        TypeMeter(readings_.aoLeftMax)});
                         if (!asked)
                             return done(Fail("the output levels did not ask for the meter's "
                                              "reading"),
                                         nullptr);
                         done(true, nullptr);
                     }});

    // --- Calibrate RTD: the bias that makes RTD 1 show the thermometer's temperature, in the
    // unit the page shows.
    steps.push_back({2, "-rtd", [this](TourStepDone done) {
                         if (!Settled(2))
                             return done(Fail("no RTD page"), nullptr);
                         const CRtdCalModel& rtd = app_.RtdModel();
                         // The bias is the current bias corrected by the gap between the wanted
                         // and the shown value. For example, with rtd1 25 and Fahrenheit shown,
                         // wanted is 25 × 1.8 + 32 = 77. With a shown 76.2 and a bias of 0, the
                         // bias typed is 0.8.
                         const float shown = ParseEntry(rtd.ValueText());
                         const float wanted =
                             rtd.EnglishSelected() ? readings_.rtd1 * 1.8f + 32.0f : readings_.rtd1;
                         const float bias = rtd.Bias() + wanted - shown;
                         // The bias field opens its dialog on mouse release, hence ClickField
                         // rather than Click.
                         if (!AnswerAll([this] { ClickField(1000); }, {TypeMeter(bias)}))
                             return done(Fail("the RTD bias did not open its dialog"), nullptr);
                         if (!Click(1052))
                             return done(Fail("the RTD page did not start its refresh"), nullptr);
                         Wait(2500);
                         done(true, nullptr);
                     }});

    // --- Calibration Record: the certificate of the three calibrations.
    steps.push_back(
        {2, "-record", [this](TourStepDone done) {
             // Control 1052 was clicked once in the previous step to start the RTD refresh; this
             // second click stops it before the record opens.
             if (!Click(1052))
                 return done(Fail("the RTD page did not stop its refresh"), nullptr);
             // The step needs both the record window and a certificate; the window is then
             // returned so the driver saves it instead of the main window.
             if (!Click(CMyPropertyPage::kRecordButton) || !app_.RecordWindow() ||
                 !app_.Certificate())
                 return done(Fail("the calibration record did not make its certificate"), nullptr);
             Wait(500);
             done(true, app_.RecordWindow());
         }});
    return steps;
}

std::function<void(QDialog&)> CDemoTour::TypeMeter(float reading) {
    return [reading](QDialog& dialog) {
        // The reading is typed with three decimals, the same as other values in the tour.
        Control<QLineEdit>(&dialog, CGetFloatDlg::kEdit)->setText(Typed(reading));
        Control<QPushButton>(&dialog, CGetFloatDlg::kOk)->click();
    };
}

void CDemoTour::Start(std::function<void(bool)> done) {
    CMyPropertySheet* sheet = app_.Sheet();
    // The driver is parented to this object and switches tabs through the sheet. It is given the
    // screenshot base path, whose name gets each step's suffix, and the steps built above.
    auto* tour = new DemoTour(
        *app_.MainFrame(), [sheet](int tab) { sheet->Tabs()->setCurrentIndex(tab); },
        folder_ + QStringLiteral("/iocal.png"), QStringLiteral("KestruneIoCal"), Steps(),
        [this, done = std::move(done)](bool ok) {
            // The certificate path is printed only after a fully successful tour that produced a
            // certificate, before done is called.
            if (ok && app_.Certificate()) {
                std::printf("certificate: %s\n", app_.Certificate()->string().c_str());
                std::fflush(stdout);
            }
            done(ok);
        },
        this);
    tour->Start();
}

}  // namespace kestrune::iocal
