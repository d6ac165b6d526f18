#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/UserInterface.h"
#include "shell/DemoTour.h"

class QDialog;

namespace kestrune::iocal {

class CKestruneIoCalApp;

// What the technician's meter shows on the output at its two levels before the calibration
// and at 0 % and 100 % after it, and the thermometer beside RTD 1. Given as
// "ao_min=3.93,ao_max=20.25,ao_left_min=4,ao_left_max=20,rtd1=25" (keys in any order, all
// needed).
struct SDemoReadings {
    float aoMin = 0.0f;      // mA at the minimum level
    float aoMax = 0.0f;      // mA at the maximum level
    float aoLeftMin = 0.0f;  // mA at 0 % after the calibration
    float aoLeftMax = 0.0f;  // mA at 100 % after it
    float rtd1 = 0.0f;       // degrees Celsius
    // Nothing when a key is missing, unknown or not a number.
    static std::optional<SDemoReadings> Parse(const std::string& text);
};

// Message boxes of the tour: each text is printed and answered OK, so the tour runs unattended.
class PrintedMessageBoxes final : public MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;
};

// A short scripted tour of the three calibration pages for demonstrations, run once the
// program has connected: on "Calibrate AI" the live value with its trend and a 5-point
// calibration of AI 1 with its as-left check, the calibrator set to each target through the
// calibrator file (a file of "ai1 = X" lines the simulated device reads); on "Calibrate AO" the
// low and high levels and the as-left check with the meter's readings typed in; on "Calibrate
// RTD" the bias that makes RTD 1 show the thermometer's temperature; then "Calibration Record"
// with the certificate. The dialogs are answered the way a technician would; after each
// calibration the shared tour driver (shell/DemoTour.h) saves the main window as iocal-ai.png,
// iocal-ao.png and iocal-rtd.png in the folder given, the record window as iocal-record.png,
// and prints each path, then the certificate's PDF file as "certificate: PATH".
class CDemoTour : public QObject {
    Q_OBJECT
public:
    CDemoTour(CKestruneIoCalApp& app, QString folder, QString calibrator, SDemoReadings readings,
              QObject* parent = nullptr);
    // Starts the tour; done(every step worked) follows at its end (a message on stderr names a
    // step that failed).
    void Start(std::function<void(bool)> done);

private:
    using Answer = std::function<void(QDialog&)>;
    std::vector<TourStep> Steps();
    void Wait(int ms);
    // Runs open(), which opens dialogs one after the other, and answers each with the next of
    // answers once it is shown; false when fewer dialogs came.
    bool AnswerAll(const std::function<void()>& open, const std::vector<Answer>& answers);
    // Clicks a button of page (the shown page when null) and waits for the job it started.
    bool Click(int id, const QWidget* page = nullptr);
    bool ClickField(int id);
    // Lets a tab just made the current one settle; false when another tab is shown.
    bool Settled(int tab);
    bool Fail(const char* what);
    // Sets the calibrator on AI 1 to value (the file is replaced whole).
    bool SetCalibrator(float value);
    // Types the meter's reading into a value dialog and confirms it.
    static Answer TypeMeter(float reading);

    CKestruneIoCalApp& app_;
    QString folder_;
    QString calibrator_;
    SDemoReadings readings_;
};

}  // namespace kestrune::iocal
