#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include "calibration/ValueEntry.h"

namespace kestrune {
class JobRunner;
}  // namespace kestrune

namespace kestrune::iocal {

// Gives a widget its control id, the number help routing and tests find it by.
QWidget* WithId(QWidget* widget, int id);
QWidget* FindControl(const QWidget* root, int id);

// "Enter Value": one number, captioned with the prompt and showing it above the field. OK
// with a text that is no number keeps the dialog open and says why below the field.
class CGetFloatDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 137;
    static constexpr int kEdit = 1043, kOk = 1012, kCancel = 1044;
    // The prompt above the field and the reason a text was refused (no template ids).
    static constexpr int kPrompt = 2101, kProblem = 2102;
    CGetFloatDlg(const CGetFloatModel& model, QWidget* parent = nullptr);
    // The number confirmed with OK.
    float Value() const { return value_; }

private:
    void accept() override;

    QLineEdit* edit_;
    QLabel* problem_;
    float value_ = 0.0f;
};

// "Enter Value" with the live reading of one analog input: the prompt, "Now", "Continuous"
// with its one-second timer, and the value field (a text that is no number is refused there).
class CGetReading : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 29128;
    static constexpr int kReading = 1165, kNow = 1005, kContinuous = 1126, kValue = 1001;
    CGetReading(CGetReadingModel& model, QWidget* parent = nullptr);
    // Takes the first reading; ReadingFailed when it failed (the dialog is not shown then).
    ReadingResult Execute();

private:
    void Show();
    void accept() override;

    CGetReadingModel& model_;
    QLabel* problem_;
    QLabel* reading_;
    QCheckBox* continuous_;
    QLineEdit* value_;
    QTimer timer_;
};

// The two dialogs for the page models. Called from a job on the worker, the dialog is shown
// on the window's thread while the job waits for its answer; the reading dialog then takes its
// readings there (the job, and so the port, is idle meanwhile).
class QtValueDialogs final : public ValueDialogs {
public:
    QtValueDialogs(JobRunner& worker, CWioDevice& device, CalStatus& status, QWidget* parent)
        : worker_(worker), device_(device), status_(status), parent_(parent) {}
    bool GetValue(const std::string& prompt, float& value) override;
    ReadingResult GetReading(int input, const std::string& prompt, float& value, float& scaled,
                             float& calibrated, bool continuous) override;

private:
    JobRunner& worker_;
    CWioDevice& device_;
    CalStatus& status_;
    QWidget* parent_;
};

}  // namespace kestrune::iocal
