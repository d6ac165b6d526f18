#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>

#include "app/CMyPropertyPage.h"
#include "device/PageHooks.h"
#include "radio/RadioConfigJobs.h"

namespace Ui {
class RadioConfigButtons;
}

namespace kestrune {

class CISMDevice;
class CRadioConfigPage;
class JobRunner;

// The "Radio Config" tab (dialog 11236): the radio form with the Load, Save, View EEPROM,
// Cancel, Read and Write buttons and the blue status line. Read and Write run as jobs on the
// program's worker; the buttons that start device work are disabled while any job runs.
class CRadioConfigMultiPage : public CMyPropertyPage,
                              public RestrictedLevelPage,
                              public RadioConfigHooks {
    Q_OBJECT
public:
    // backupFolder: where the radio's configuration is kept before every write.
    CRadioConfigMultiPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages,
                          Profile& profile, const std::filesystem::path& backupFolder,
                          QWidget* parent = nullptr);
    ~CRadioConfigMultiPage() override;

    bool OnSetActive() override;
    bool OnKillActive() override;
    void SetRestricted(bool restricted) override;
    // Copy Config, on the worker inside the running job.
    bool WriteEditsToRadio() override;
    void SetStatusText(const std::string& text) override;
    // Hands the system half of .cfg files and the device check and read of Read to the System
    // Config tab (not owned; both outlive this page's jobs). Until then a page of its own holds
    // them.
    void AttachSystemConfig(radio::SystemSettingsPart* settings, radio::SystemDeviceRead* read);

    CRadioConfigPage& Form() { return *page_; }
    radio::RadioConfigForm& Model() { return form_; }
    radio::RadioConfigJobs& Sequences() { return jobs_; }
    QString StatusText() const;

    // The buttons' actions; Read and Write return false when the job could not start.
    bool Read();
    bool Write();
    void ResetToRadio();
    void Load();
    void Save();
    void ViewEeprom();

private:
    class LabelStatus;
    // The system half of .cfg files: the attached System Config tab's page, or one of its own.
    class SystemText final : public radio::SystemSettingsPart {
    public:
        explicit SystemText(const DeviceRecord& record) : own(record) {}
        SystemConfigModel& Page() override { return attached ? attached->Page() : own.Page(); }
        void PageChanged() override {
            if (attached)
                attached->PageChanged();
        }
        radio::SystemSettingsPart* attached = nullptr;
        radio::OwnSystemPage own;
    };
    bool RunJob(const QString& name, std::function<int()> work, bool runsToEnd = false);
    // The questions about unwritten edits and loaded system settings; false keeps the tab.
    bool MayLeave();

    CISMDevice& device_;
    JobRunner& runner_;
    MessageBoxes& messages_;
    Profile& profile_;
    SystemText system_;
    radio::RadioConfigForm form_;
    radio::RadioConfigJobs jobs_;
    std::unique_ptr<Ui::RadioConfigButtons> buttons_;
    QWidget* buttonPanel_ = nullptr;
    CRadioConfigPage* page_ = nullptr;
    std::unique_ptr<LabelStatus> status_;
};

}  // namespace kestrune
