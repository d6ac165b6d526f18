#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>
#include <string>

#include "app/CMyPropertyPage.h"
#include "console/ConsoleModel.h"
#include "console/OverrideModel.h"
#include "device/PageHooks.h"

namespace Ui {
class PcPortPage;
}

namespace kestrune {

class Binder;
class CISMDevice;
class JobRunner;
class OwnerReader;
class Profile;
class MessageBoxes;

// The "PC Port" tab: the port and its line settings, the communication log window with its
// modes, and the maintenance-port override. A thin view over ConsoleModel and OverrideModel.
// Everything that uses the line runs on the program's job runner: opening and closing the port
// and the override (OverrideJob, its program started with QProcess) as jobs, the reader as the
// runner's background activity, which also writes what is typed into the log window.
class MyCommDialog : public CMyPropertyPage, public ConsoleHooks, public RestrictedLevelPage {
    Q_OBJECT
public:
    MyCommDialog(CISMDevice& device, Profile& profile, MessageBoxes& messages, JobRunner& jobs,
                 QWidget* parent = nullptr);
    ~MyCommDialog() override;

    bool OnSetActive() override;
    bool OnKillActive() override;

    // An override without a program leaves the device passing the line through for the tab's
    // own terminal: before the program closes, the break ends it.
    std::function<int()> ClosingWork() override;

    void EnterBackgroundLogMode() override;
    void RestoreLogSettings() override;
    void FillPortCombo(const std::string& current) override;
    void SetRestricted(bool restricted) override;

    ConsoleModel& Model() { return *model_; }
    OverrideModel& Overrides() { return overrides_; }

private:
    class QtWindowThread;
    class WindowPage;
    class ProcessLauncher;

    void ShowPortSelections();
    PortSelections ReadPortSelections() const;
    void ShowLogSettings();
    void LogControlsChanged();
    void ShowText();
    void ShowPrograms();
    void ShowRoute();
    void Apply();
    void ClosePort();
    void Save();
    void Browse();
    void Initiate();
    void ExitOverride();

    CISMDevice& device_;
    Profile& profile_;
    MessageBoxes& messages_;
    JobRunner& jobs_;
    std::unique_ptr<Ui::PcPortPage> ui_;
    std::unique_ptr<QtWindowThread> window_;
    std::unique_ptr<OwnerReader> reader_;
    std::unique_ptr<ConsoleModel> model_;
    Binder* busyControls_ = nullptr;
    OverrideModel overrides_;
    PortSelections selections_;
    std::string saveLogPath_;
    bool restricted_ = false;
    bool showing_ = false;
    bool passThroughLeftOpen_ = false;
};

// Draws a route picture (58 x 36 look: boxes DEV, RAD and MAINT with arrows along the data
// path) at the given scale; grey behind it at the restricted level.
QPixmap DrawRoutePicture(int picture, bool restricted, int scale = 2);

}  // namespace kestrune
