#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include "calibration/ValueEntry.h"

namespace kestrune::iocal {

class IoWorker;

// Gives a widget its control id, the number help routing and tests find it by.
QWidget* WithId(QWidget* widget, int id);
QWidget* FindControl(const QWidget* root, int id);

// "Enter Value": one number, captioned with the prompt.
class CGetFloatDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 137;
    static constexpr int kEdit = 1043, kOk = 1012, kCancel = 1044;
    CGetFloatDlg(const CGetFloatModel& model, QWidget* parent = nullptr);
    float Value() const { return CGetFloatModel::Confirm(edit_->text().toStdString()); }

private:
    QLineEdit* edit_;
};

// "Enter Value" with the live reading of one analog input: "Now", "Continuous" with its
// one-second timer, and the value field.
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
    QtValueDialogs(IoWorker& worker, CWioDevice& device, CalStatus& status, QWidget* parent)
        : worker_(worker), device_(device), status_(status), parent_(parent) {}
    bool GetValue(const std::string& prompt, float& value) override;
    ReadingResult GetReading(int input, const std::string& prompt, float& value, float& scaled,
                             float& calibrated, bool continuous) override;

private:
    IoWorker& worker_;
    CWioDevice& device_;
    CalStatus& status_;
    QWidget* parent_;
};

}  // namespace kestrune::iocal
