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

class CISMDevice;
class JobRunner;
class Profile;
class MessageBoxes;

// The "PC Port" tab: the port and its line settings, the communication log window with its
// modes, and the maintenance-port override. A thin view over ConsoleModel and OverrideModel;
// the override runs as a job (OverrideJob) on the program's job runner, its program started
// with QProcess.
class MyCommDialog : public CMyPropertyPage, public ConsoleHooks, public RestrictedLevelPage {
    Q_OBJECT
public:
    MyCommDialog(CISMDevice& device, Profile& profile, MessageBoxes& messages, JobRunner& jobs,
                 QWidget* parent = nullptr);
    ~MyCommDialog() override;

    bool OnSetActive() override;
    bool OnKillActive() override;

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
    std::unique_ptr<ConsoleModel> model_;
    OverrideModel overrides_;
    PortSelections selections_;
    std::string saveLogPath_;
    bool restricted_ = false;
    bool showing_ = false;
};

// Draws a route picture (58 x 36 look: boxes DEV, RAD and MAINT with arrows along the data
// path) at the given scale; grey behind it at the restricted level.
QPixmap DrawRoutePicture(int picture, bool restricted, int scale = 2);

}  // namespace kestrune
