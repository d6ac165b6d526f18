#include "iocal/DemoTour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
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
#include "iocal/IoWorker.h"
#include "iocal/ValueDialogs.h"

namespace kestrune::iocal {

std::optional<SDemoReadings> SDemoReadings::Parse(const std::string& text) {
    std::map<std::string, float*> fields;
    SDemoReadings readings;
    fields["ao_min"] = &readings.aoMin;
    fields["ao_max"] = &readings.aoMax;
    fields["rtd1"] = &readings.rtd1;
    std::map<std::string, bool> seen;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const auto field = fields.find(item.substr(0, equals));
        if (field == fields.end())
            return std::nullopt;
        const std::string number = item.substr(equals + 1);
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(number.c_str(), &end);
        if (number.empty() || *end != '\0' || errno != 0)
            return std::nullopt;
        *field->second = value;
        seen[field->first] = true;
    }
    if (seen.size() != fields.size())
        return std::nullopt;
    return readings;
}

MessageBoxes::Answer PrintedMessageBoxes::Show(const std::string& text, const std::string&, Buttons,
                                               Icon) {
    std::printf("KestruneIoCal: \"%s\"\n", text.c_str());
    std::fflush(stdout);
    return Answer::Ok;
}

namespace {

// A number as a technician types it.
QString Typed(float value) {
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
    QSaveFile file(calibrator_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray("ai1 = ") + Typed(value).toLatin1() + "\n");
    return file.commit();
}

void CDemoTour::Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    app_.Worker().WaitIdle();
}

bool CDemoTour::Fail(const char* what) {
    std::fprintf(stderr, "KestruneIoCal demo: %s\n", what);
    return false;
}

bool CDemoTour::Answer(const std::function<void()>& open,
                       const std::function<void(QDialog&)>& answer) {
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        answer(*dialog);
    });
    poll.start(50);
    open();
    // The dialog opens from the job on the worker; wait until it has been answered and the
    // job has ended.
    for (int n = 0; n < 200 && (!answered || app_.Worker().IsBusy()); ++n)
        Wait(50);
    return answered;
}

bool CDemoTour::Click(int id) {
    auto* button = Control<QAbstractButton>(app_.Sheet()->CurrentPage(), id);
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
    QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
    return true;
}

bool CDemoTour::ShowPage(int index) {
    app_.Sheet()->Tabs()->setCurrentIndex(index);
    Wait(300);
    return app_.Sheet()->Tabs()->currentIndex() == index;
}

bool CDemoTour::Save(const char* name) {
    Wait(300);  // the last texts painted
    const QString file = folder_ + "/" + name;
    if (!app_.MainFrame()->grab().save(file, "PNG"))
        return Fail("cannot write a screenshot");
    std::printf("%s\n", file.toLocal8Bit().constData());
    std::fflush(stdout);
    return true;
}

bool CDemoTour::Run() {
    // --- Calibrate AI: the live value and its trend, then a 5-point calibration of AI 1 with
    // the calibrator set to each target in turn.
    if (!SetCalibrator(50.0f) || !ShowPage(0) || !Click(1049))
        return Fail("the analog input page did not start its refresh");
    Wait(4000);
    for (int k : {0, 4, 3, 2, 1}) {
        const float target = app_.AiModel().TargetOf(k);
        if (!SetCalibrator(target))
            return Fail("cannot set the calibrator");
        Wait(1500);
        const bool taken =
            Answer([this, k] { Click(CAiCalPage::kPointButtons[static_cast<size_t>(k)]); },
                   [target](QDialog& dialog) {
                       Control<QAbstractButton>(&dialog, CGetReading::kNow)->click();
                       Control<QLineEdit>(&dialog, CGetReading::kValue)->setText(Typed(target));
                       Control<QPushButton>(&dialog, 1)->click();
                   });
        if (!taken)
            return Fail("a calibration point did not open its reading dialog");
    }
    // Afterwards the input reads the calibrator wherever it is set.
    if (!SetCalibrator(60.0f))
        return Fail("cannot set the calibrator");
    Wait(4000);
    if (!Save("iocal-ai.png"))
        return false;
    if (!Click(1049))
        return Fail("the analog input page did not stop its refresh");

    // --- Calibrate AO: the two levels, each with the meter's reading.
    if (!ShowPage(1))
        return Fail("no analog output page");
    auto typeMeter = [](float ma) {
        return [ma](QDialog& dialog) {
            Control<QLineEdit>(&dialog, CGetFloatDlg::kEdit)->setText(Typed(ma));
            Control<QPushButton>(&dialog, CGetFloatDlg::kOk)->click();
        };
    };
    if (!Answer([this] { Click(1148); }, typeMeter(readings_.aoMin)) ||
        !Answer([this] { Click(1151); }, typeMeter(readings_.aoMax)))
        return Fail("the output levels did not ask for the meter's reading");
    if (!Save("iocal-ao.png"))
        return false;

    // --- Calibrate RTD: the bias that makes RTD 1 show the thermometer's temperature.
    if (!ShowPage(2))
        return Fail("no RTD page");
    const CRtdCalModel& rtd = app_.RtdModel();
    const float shown = ParseEntry(rtd.ValueText());
    const float wanted = rtd.EnglishSelected() ? readings_.rtd1 : readings_.rtd1 * 1.8f + 32.0f;
    const float bias = rtd.Bias() + wanted - shown;
    if (!Answer([this] { ClickField(1000); },
                [bias](QDialog& dialog) {
                    Control<QLineEdit>(&dialog, CGetFloatDlg::kEdit)->setText(Typed(bias));
                    Control<QPushButton>(&dialog, CGetFloatDlg::kOk)->click();
                }))
        return Fail("the RTD bias did not open its dialog");
    if (!Click(1052))
        return Fail("the RTD page did not start its refresh");
    Wait(2500);
    return Save("iocal-rtd.png");
}

}  // namespace kestrune::iocal
