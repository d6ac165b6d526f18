#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/CMyPropertyPage.h"
#include "loaders/msp430/FlashLoaderSession.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;

namespace kestrune {

class CISMDevice;
class JobRunner;
class Profile;

// The "Flash Loader" tab: enters the device's boot loader, erases and programs (or verifies)
// its flash from a firmware file and starts the new firmware. The workflow is
// FlashLoaderSession's; its long steps run on the job runner while the window repaints and the
// progress moves. Leaving the tab returns a held device to its application and the link to the
// settings it had when the tab was activated.
class CFsloaderStep : public CMyPropertyPage {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 50;

    CFsloaderStep(CISMDevice& device, JobRunner& jobs, Profile& profile, QWidget* parent = nullptr);
    ~CFsloaderStep() override;

    bool OnSetActive() override;
    // Refused while a step of this tab runs; otherwise the leaving sequence starts on the job
    // runner.
    bool OnKillActive() override;
    void OnHelp() override;
    // A device the visit holds in its boot loader goes back to its application, and the link to
    // its settings, before the program closes.
    std::function<int()> ClosingWork() override;

    // A file chosen in the "..." dialog (or by a test or the demonstration).
    void ChooseFile(const QString& path);
    FlashLoaderSession& Session() { return *session_; }

    // Shows what the session reports (window's thread).
    void Show(const FlashPageView& view);

private:
    // Runs one step of the session on the worker; false when another job runs.
    bool RunStep(const QString& name, std::function<int(FlashLoaderSession&)> step,
                 const QString& stopQuestion = {});
    // Calls fn on the window's thread once no job runs (at once when none does).
    void WhenIdle(std::function<void()> fn);
    // Abort can stop the running job: a load not yet asked to stop.
    bool AbortStopsTheJob() const;
    // Abort is enabled when idle (it leaves the boot loader) and during a load (it stops it).
    void UpdateAbort();
    static constexpr const char* kDownloadJob = "Flash download";
    void FillCombo();
    void Browse();

    CISMDevice& device_;
    JobRunner& jobs_;
    Profile& profile_;
    std::shared_ptr<FlashLoaderSession> session_;
    std::shared_ptr<FlashPageListener> bridge_;
    QComboBox* combo_ = nullptr;
    QComboBox* modeList_ = nullptr;
    QLabel* prompt_ = nullptr;
    QAbstractButton* bootLoader_ = nullptr;
    QAbstractButton* start_ = nullptr;
    QAbstractButton* execute_ = nullptr;
    QAbstractButton* abort_ = nullptr;
    QCheckBox* stepBoxes_[3] = {};
    QLabel* readStepLabel_ = nullptr;
    QLabel* eraseStepLabel_ = nullptr;
    QLabel* programStepLabel_ = nullptr;
    QLabel* bytesLabel_ = nullptr;
    QLabel* bytesValue_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QListWidget* statusList_ = nullptr;
};

}  // namespace kestrune
