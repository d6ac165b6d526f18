#pragma once

#include <QLabel>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

#include "app/CMyPropertyPage.h"
#include "device/PageHooks.h"
#include "radio/SystemSettingsPart.h"
#include "sysconfig/SystemConfigJobs.h"

namespace Ui {
class SystemConfigTab;
}

namespace kestrune {

class CISMDevice;
class CSystemConfigPageBase;
class JobRunner;
class MessageBoxes;

// The "System Config" tab (dialog 168): one page per product family, of which the page of the
// connected device's family is shown, with Cancel, Read and Write and a blue status line. The
// device sequences run as jobs of the program's job runner; the Connect and Copy Config
// sequences reach the tab through SystemConfigHooks on the runner's worker.
class CSystemConfigMultiPage : public CMyPropertyPage,
                               public RestrictedLevelPage,
                               public SystemConfigHooks {
    Q_OBJECT
public:
    // backupFolder: where the settings as read are kept before every write (empty: none).
    CSystemConfigMultiPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& windowMessages,
                           std::string backupFolder, QWidget* parent = nullptr);
    ~CSystemConfigMultiPage() override;

    // SystemConfigHooks (ReadDevice and WriteDevice on the runner's worker).
    int ReadDevice() override;
    int WriteDevice() override;
    int ShownFamilyIndex() const override { return tab_.CurrentFamily(); }
    void SetStatusText(const std::string& text) override;
    // RestrictedLevelPage.
    void SetRestricted(bool restricted) override;

    bool OnSetActive() override;
    bool OnKillActive() override;

    // The family page shown, and the tab's model (tests, the demo).
    CSystemConfigPageBase* ShownPage() const;
    SystemConfigTab& Model() { return tab_; }
    // Shows the page of familyIndex as for a choice in the family list; false when the page
    // shown keeps the user.
    bool SelectFamilyPage(int familyIndex);

    // What the Radio Config tab uses of this tab: the settings text of the page shown for its
    // .cfg files (a loaded text goes into the page and the device record), and the device check
    // and read for its Read (on the runner's worker).
    radio::SystemSettingsPart* SettingsPart();
    radio::SystemDeviceRead* DeviceRead();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TabStatus;
    class RadioSide;
    // ShowModel now, or queued to the window's thread when called on the worker.
    void ShowModelFromAnyThread();
    SystemConfigContext WorkerContext();
    void OnRead();
    void OnWrite();
    void OnCancel();
    // Everything on screen from the model, after a job or a switch.
    void ShowModel();
    // Runs a device sequence as a job; the tab is shown again afterwards.
    bool RunJob(const QString& name, std::function<int(SystemConfigContext&)> job,
                bool runsToEnd = false);
    // The page shown may keep the user when it holds unwritten edits.
    bool MayLeaveShownPage();

    CISMDevice& device_;
    JobRunner& jobs_;
    MessageBoxes& windowMessages_;
    std::string backupFolder_;
    SystemConfigTab tab_;
    std::unique_ptr<Ui::SystemConfigTab> ui_;
    std::unique_ptr<TabStatus> status_;
    std::array<CSystemConfigPageBase*, 4> pages_{};
    bool restricted_ = false;
    std::unique_ptr<RadioSide> radioSide_;
};

}  // namespace kestrune
