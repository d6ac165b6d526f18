#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "app/CMyPropertyPage.h"
#include "netview/HostSearchJob.h"
#include "netview/NetworkViewModel.h"
#include "netview/RadioStatus.h"

namespace kestrune {

class CISMDevice;
class JobRunner;
class MessageBoxes;

// The signal strength of each channel where a host was found, as bars (lower readings are
// stronger signals, so a bar's height is 255 minus the reading).
class SignalStrengthChart : public QWidget {
    Q_OBJECT
public:
    explicit SignalStrengthChart(QWidget* parent = nullptr);
    void Clear();
    void Add(int channel, int strength);
    const std::vector<std::pair<int, int>>& Hosts() const { return hosts_; }
    QSize sizeHint() const override { return {360, 160}; }
    static constexpr int kChannels = 56;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<int, int>> hosts_;
};

// The "Network View" tab: the radio's status flags and the search for in-range hosts, both jobs
// on the job runner; the search's progress is queued to the page, Abort cancels it (the radio
// is put back as the job's last steps).
class CNetworkViewPage : public CMyPropertyPage {
    Q_OBJECT
public:
    // device, jobs and messages must outlive the page.
    CNetworkViewPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages,
                     QWidget* parent = nullptr);
    ~CNetworkViewPage() override;

    bool OnSetActive() override;
    void OnHelp() override;

    void OnRead();
    void OnSearch();
    void OnAbort();
    bool Searching() const { return searching_; }
    // Told 1 when a search starts and 0 when it has ended (the program's search flag).
    void SetSearchFlag(std::function<void(uint8_t)> flag) { searchFlag_ = std::move(flag); }
    const SignalStrengthChart& Chart() const { return *chart_; }

private:
    class Progress;

    // read: the view holds what the device reported (else nothing has been read).
    void ShowStatus(const RadioStatusView& view, bool read);
    void OnEditChanged(QLineEdit* edit);
    void OnTesting(int channel);
    void OnHost(int channel, int strength);
    void OnEnded(const HostSearchOutcome& outcome, bool openPortFailed);

    CISMDevice& device_;
    JobRunner& jobs_;
    MessageBoxes& messages_;
    std::shared_ptr<Progress> progress_;
    bool searching_ = false;
    std::function<void(uint8_t)> searchFlag_;
    SearchSummary summary_;  // the search in hand, for its end line

    QPushButton* read_;
    QPushButton* search_;
    QPushButton* abort_;
    std::array<QProgressBar*, 4> battery_{};
    std::array<QProgressBar*, 3> signal_{};
    QLabel* inRange_;
    QLabel* batteryLevel_;
    QLabel* signalLevel_;
    QProgressBar* searchBar_;
    QLineEdit* networkId_;
    QLineEdit* networkIdTo_;
    QLineEdit* firstChannel_;
    QLineEdit* lastChannel_;
    QLineEdit* delay_;
    QLabel* status_;
    QListWidget* hosts_;
    SignalStrengthChart* chart_;
};

}  // namespace kestrune
