#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/CMyPropertyPage.h"
#include "device/PageHooks.h"
#include "loaders/pic/FileHistory.h"
#include "loaders/pic/PicLoaderJobs.h"

class QComboBox;
class QListWidget;
class QProgressBar;

namespace kestrune {

class Binder;
class CISMDevice;
class JobRunner;
class Profile;

// The "PIC Loader" tab: reads, erases, restarts and reloads the I/O coprocessor's firmware.
// The sequences are PicLoaderJobs, run on the job runner; their status lines fill the "Current
// Status" list and their progress the bar while the window keeps repainting. The file history
// lives in the profile ("PicFile", "PicFile%d").
class CPicLoaderPage : public CMyPropertyPage, public RestrictedLevelPage {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 52;

    CPicLoaderPage(CISMDevice& device, JobRunner& jobs, Profile& profile,
                   QWidget* parent = nullptr);
    ~CPicLoaderPage() override;

    void SetRestricted(bool restricted) override;
    bool OnSetActive() override;
    void OnHelp() override;

    // A file chosen in the "..." dialog (or by a test): it becomes the top of the history.
    void ChooseFile(const QString& path);
    // Stores the selection and the history in the profile.
    void SavePicFiles();

    const FileHistory& History() const { return history_; }

private:
    void AddStatusLine(const QString& text);
    void FillCombo();
    void ApplyRestricted();
    // Runs one sequence on the worker; false when another job runs.
    bool RunSequence(const QString& name, std::function<int(PicLoaderJobs&)> sequence,
                     const QString& stopQuestion = {});
    void Browse();

    CISMDevice& device_;
    JobRunner& jobs_;
    Profile& profile_;
    FileHistory history_{"PicFile"};
    bool restricted_ = false;
    QComboBox* combo_ = nullptr;
    QListWidget* statusList_ = nullptr;
    QProgressBar* progress_ = nullptr;
    Binder* restrictedBinder_ = nullptr;
};

}  // namespace kestrune
