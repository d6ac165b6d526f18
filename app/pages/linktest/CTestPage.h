#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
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
class JobRunner;
class MessageBoxes;

// The "Test" tab: the pattern test between two PC ports and the command test on the device's
// own port, both jobs on the job runner. A pattern run is a job that owns its test thread
// (LinkTestRunner) until Stop; its counts are kept as the latest values (LinkTestCounts) and
// shown at most kDisplayHz times a second, so that no error rate floods the window.
class CTestPage : public CMyPropertyPage {
    Q_OBJECT
public:
    using PortLister = std::function<std::vector<std::string>()>;

    // device, jobs and messages must outlive the page; ports lists the PC's port names.
    CTestPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages, PortLister ports,
              QWidget* parent = nullptr);
    ~CTestPage() override;

    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnHelp() override;

    static constexpr int kDisplayHz = 20;

    void OnStart();
    void OnStop();
    void OnSendCommand();
    bool Running() const { return running_; }
    // The counts the labels show (what the last refresh took).
    const LinkTestCounts::Snapshot& Shown() const { return shown_; }

private:
    struct Group {
        QCheckBox* enabled;
        std::array<QComboBox*, 5> lists;  // port, baud, data bits, parity, stop bits
    };

    Group MakeGroup(const QString& title, int enabledId, const std::array<int, 5>& ids,
                    QWidget* parent, class QVBoxLayout* into);
    PortChoice ChoiceOf(Group& group);
    void FillPorts();
    // Shows the run's latest counts when they changed.
    void RefreshCounts();
    // The rate and the first error position of a run that has ended.
    void ShowRunEnd(const LinkTestStats& stats, const LinkTestRun& run);

    CISMDevice& device_;
    JobRunner& jobs_;
    MessageBoxes& messages_;
    PortLister ports_;
    std::shared_ptr<LinkTestCounts> counts_;
    LinkTestCounts::Snapshot shown_;
    QTimer display_;
    bool running_ = false;

    Group send_{};
    Group receive_{};
    QLabel* sent_;
    QLabel* received_;
    QLabel* errors_;
    QLabel* throughput_;  // the rate of the last run
    QLabel* firstError_;  // where its first receive error was
    QLineEdit* bytes_;
    QLineEdit* delay_;
    QLineEdit* count_;
    QComboBox* command_;
    QPushButton* sendCommand_;
};

}  // namespace kestrune
