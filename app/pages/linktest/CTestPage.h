#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CMyPropertyPage.h"
#include "linktest/LinkTestRunner.h"
#include "linktest/TestPageModel.h"

namespace kestrune {

class CISMDevice;
class CVARNEXApp;
class JobRunner;
class MessageBoxes;

// The "Test" tab: the pattern test between two PC ports on the page's own test thread
// (LinkTestRunner), whose counts are queued to the page, and the command test on the device's
// own port, run on the job runner.
class CTestPage : public CMyPropertyPage {
    Q_OBJECT
public:
    using PortLister = std::function<std::vector<std::string>()>;

    // device, jobs and messages must outlive the page; ports lists the PC's port names.
    CTestPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages, PortLister ports,
              QWidget* parent = nullptr);
    // The application's device, job runner, message boxes and port list.
    explicit CTestPage(CVARNEXApp& app, QWidget* parent = nullptr);
    ~CTestPage() override;

    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnHelp() override;

    void OnStart();
    void OnStop();
    void OnSendCommand();
    bool Running() const { return runner_->Running(); }

private:
    class Reports;
    struct Group {
        QCheckBox* enabled;
        std::array<QComboBox*, 5> lists;  // port, baud, data bits, parity, stop bits
    };

    Group MakeGroup(const QString& title, int enabledId, const std::array<int, 5>& ids,
                    QWidget* parent, class QVBoxLayout* into);
    PortChoice ChoiceOf(Group& group);
    void FillPorts();
    void ShowCount(LinkTestReport what, uint64_t value);

    CISMDevice& device_;
    JobRunner& jobs_;
    MessageBoxes& messages_;
    PortLister ports_;
    std::unique_ptr<Reports> reports_;
    std::unique_ptr<LinkTestRunner> runner_;

    Group send_{};
    Group receive_{};
    QLabel* sent_;
    QLabel* received_;
    QLabel* errors_;
    QLineEdit* bytes_;
    QLineEdit* delay_;
    QLineEdit* count_;
    QComboBox* command_;
    QPushButton* sendCommand_;
};

}  // namespace kestrune
