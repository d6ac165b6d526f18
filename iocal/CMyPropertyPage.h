#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

namespace kestrune {
class JobRunner;
}  // namespace kestrune

namespace kestrune::iocal {

// A page of the calibration sheet: a thin view over its model. Every model step that may talk
// to the device runs as a job on the job runner; the page shows the model's texts when it ends.
// The one-second refresh follows the model's timer state and skips a tick while any job runs,
// so refreshes never overlap an exchange.
class CMyPropertyPage : public QWidget {
    Q_OBJECT
public:
    CMyPropertyPage(int templateId, const QString& caption, JobRunner& worker,
                    QWidget* parent = nullptr);
    // The "Calibration Record" button, which the dialog templates do not have.
    static constexpr int kRecordButton = 2001;

    int TemplateId() const { return templateId_; }
    QString Caption() const { return caption_; }
    // The help topic of the page: 1851 analog input, 1852 analog output, 1853 RTD, else 1850.
    int HelpContext() const;

    virtual void Activate() = 0;
    virtual void Deactivate() = 0;

    // What the page's "Calibration Record" button does (the program opens the record file).
    void SetRecordOpener(std::function<void()> open) { openRecord_ = std::move(open); }

protected:
    // Runs a model step on the worker, then Show(). False when another job runs.
    bool Step(std::function<void()> step);
    // Shows the model's texts and follows its timer state.
    virtual void Show() = 0;
    virtual void Tick() = 0;
    // Starts or stops the refresh timer.
    void FollowTimer(bool running);
    // A read-only field that runs action when clicked (the value dialogs open from a click).
    QLineEdit* ClickField(int id, std::function<void()> action);
    // Makes a field run action when clicked.
    void OnClick(QLineEdit* field, std::function<void()> action);
    QLineEdit* TextField(int id);
    // The "Calibration Record" button: opens the file of completed calibrations.
    QPushButton* RecordButton();
    bool eventFilter(QObject* watched, QEvent* event) override;

    JobRunner& worker_;

private:
    int templateId_;
    QString caption_;
    QTimer refresh_;
    std::map<QObject*, std::function<void()>> clickActions_;
    std::function<void()> openRecord_;
};

// Sets a field's text without leading blanks of the "%9.3f" form.
void SetFieldText(QLineEdit* field, const std::string& text);

}  // namespace kestrune::iocal
