#include "app/pages/netview/CNetworkViewPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "device/CISMDevice.h"
#include "netview/NetworkViewModel.h"
#include "shell/JobRunner.h"

namespace kestrune {

namespace {

constexpr int kNetworkIdOffset = 0x76;

template <class W>
W* Tagged(W* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
    return widget;
}

int EditNumber(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

SignalStrengthChart::SignalStrengthChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(60);
}

void SignalStrengthChart::Clear() {
    hosts_.clear();
    update();
}

void SignalStrengthChart::Add(int channel, int strength) {
    hosts_.emplace_back(channel, strength);
    update();
}

void SignalStrengthChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const int labelHeight = fontMetrics().height() + 2;
    const int plotHeight = std::max(10, height() - labelHeight - 4);
    const int slot = std::max(12, width() / 56);
    for (const auto& [channel, strength] : hosts_) {
        const int barHeight = plotHeight * (255 - std::clamp(strength, 0, 255)) / 255;
        const int x = channel * slot;
        painter.fillRect(QRect(x + 1, 2 + plotHeight - barHeight, slot - 2, barHeight),
                         QColor(40, 120, 200));
        painter.drawText(QRect(x, 2 + plotHeight, slot, labelHeight), Qt::AlignCenter,
                         QString::number(channel));
    }
}

class CNetworkViewPage::Progress final : public HostSearchProgress {
public:
    Progress(JobRunner& jobs, CNetworkViewPage* page) : jobs_(jobs), page_(page) {}
    // Progress is queued to the window's thread: the search never waits for the window. It
    // comes at most once a channel (a channel takes at least 300 ms), so each is shown.
    void OnTestingChannel(int channel) override {
        Post([channel](CNetworkViewPage* p) { p->OnTesting(channel); });
    }
    void OnHostInRange(int channel, int strength) override {
        Post([channel, strength](CNetworkViewPage* p) { p->OnHost(channel, strength); });
    }

private:
    template <class F>
    void Post(F f) {
        jobs_.PostToWindow([page = page_, f] {
            if (page)
                f(page.data());
        });
    }
    JobRunner& jobs_;
    QPointer<CNetworkViewPage> page_;
};

CNetworkViewPage::CNetworkViewPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages,
                                   QWidget* parent)
    : CMyPropertyPage(ctl::kNetworkViewDialog, QStringLiteral("Network View"), parent),
      device_(device),
      jobs_(jobs),
      messages_(messages),
      progress_(std::make_shared<Progress>(jobs, this)) {
    auto* layout = new QVBoxLayout(Content());

    auto* statusGroup = new QGroupBox(QStringLiteral("Radio Status"), Content());
    auto* statusGrid = new QGridLayout(statusGroup);
    read_ = Tagged(new QPushButton(QStringLiteral("Read"), statusGroup), netview_ids::kRead);
    statusGrid->addWidget(read_, 0, 0, 2, 1);
    auto segments = [statusGroup](int row, const QString& title, auto& bars, const auto& ids,
                                  QGridLayout* grid) {
        grid->addWidget(new QLabel(title, statusGroup), row, 1);
        for (size_t i = 0; i < bars.size(); ++i) {
            bars[i] = Tagged(new QProgressBar(statusGroup), ids[i]);
            bars[i]->setRange(0, 100);
            bars[i]->setValue(0);
            bars[i]->setTextVisible(false);
            bars[i]->setMaximumWidth(40);
            grid->addWidget(bars[i], row, 2 + static_cast<int>(i));
        }
        grid->addWidget(new QLabel(QStringLiteral("100%"), statusGroup), row, 6);
    };
    segments(0, QStringLiteral("Battery:"), battery_, kBatterySegmentIds, statusGrid);
    segments(1, QStringLiteral("Signal:"), signal_, kSignalSegmentIds, statusGrid);
    statusGrid->addWidget(new QLabel(QStringLiteral("In Range:"), statusGroup), 2, 1);
    inRange_ = Tagged(new QLabel(QStringLiteral("No"), statusGroup), netview_ids::kInRange);
    statusGrid->addWidget(inRange_, 2, 2, 1, 2);
    layout->addWidget(statusGroup);

    auto* hostGroup = new QGroupBox(QStringLiteral("In Range Hosts"), Content());
    auto* hostLayout = new QVBoxLayout(hostGroup);
    auto* row = new QHBoxLayout();
    auto edit = [hostGroup](int id) {
        const NetworkViewEdit* spec = FindNetworkViewEdit(id);
        auto* e = Tagged(new QLineEdit(QString::number(spec->start), hostGroup), id);
        e->setMaximumWidth(50);
        e->setToolTip(QStringLiteral("Range = %1 - %2").arg(spec->minimum).arg(spec->maximum));
        return e;
    };
    row->addWidget(new QLabel(QStringLiteral("Network ID:"), hostGroup));
    networkId_ = edit(netview_ids::kNetworkId);
    networkIdTo_ = edit(netview_ids::kNetworkIdTo);
    networkIdTo_->hide();
    row->addWidget(networkId_);
    row->addWidget(networkIdTo_);
    row->addWidget(new QLabel(QStringLiteral("RF Channel:"), hostGroup));
    firstChannel_ = edit(netview_ids::kFirstChannel);
    row->addWidget(firstChannel_);
    row->addWidget(new QLabel(QStringLiteral("TO"), hostGroup));
    lastChannel_ = edit(netview_ids::kLastChannel);
    row->addWidget(lastChannel_);
    delay_ = edit(netview_ids::kDelay);
    delay_->hide();
    row->addWidget(delay_);
    search_ = Tagged(new QPushButton(QStringLiteral("Search"), hostGroup), netview_ids::kSearch);
    abort_ = Tagged(new QPushButton(QStringLiteral("Abort"), hostGroup), netview_ids::kAbort);
    abort_->setEnabled(false);  // only while a search runs
    row->addWidget(search_);
    row->addWidget(abort_);
    hostLayout->addLayout(row);
    status_ = Tagged(new QLabel(QString::fromLatin1(kInitialSearchStatus), hostGroup),
                     netview_ids::kStatus);
    status_->setStyleSheet(QStringLiteral("color: blue"));
    hostLayout->addWidget(status_);
    hosts_ = Tagged(new QListWidget(hostGroup), netview_ids::kHostList);
    hosts_->setMaximumHeight(110);
    hostLayout->addWidget(hosts_);
    chart_ = new SignalStrengthChart(hostGroup);
    hostLayout->addWidget(chart_);
    layout->addWidget(hostGroup);

    connect(read_, &QPushButton::clicked, this, &CNetworkViewPage::OnRead);
    connect(search_, &QPushButton::clicked, this, &CNetworkViewPage::OnSearch);
    connect(abort_, &QPushButton::clicked, this, &CNetworkViewPage::OnAbort);
    for (QLineEdit* e : {networkId_, networkIdTo_, firstChannel_, lastChannel_, delay_})
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnEditChanged(e); });
    // Read and Search use the line: never while a job runs. Abort only while the search does.
    auto* binder = new Binder(Content(), this);
    binder->DisableWhileBusy(jobs_, {netview_ids::kRead, netview_ids::kSearch});
}

CNetworkViewPage::CNetworkViewPage(CVARNEXApp& app, QWidget* parent)
    : CNetworkViewPage(*app.GetDevice(), app.Jobs(), app.Messages(), parent) {}

CNetworkViewPage::~CNetworkViewPage() = default;

void CNetworkViewPage::OnEditChanged(QLineEdit* edit) {
    const NetworkViewEdit* spec = FindNetworkViewEdit(edit->property(kControlIdProperty).toInt());
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    const bool invalid = !ok || value < spec->minimum || value > spec->maximum;
    if (invalid && spec->resetTo) {
        edit->setText(QString::number(*spec->resetTo));
        return;
    }
    edit->setStyleSheet(invalid ? QStringLiteral("color: red") : QString());
}

bool CNetworkViewPage::OnSetActive() {
    if (auto* app = CVARNEXApp::Instance(); app && app->GetMainSheet()) {
        app->GetMainSheet()->ShowCopyConfig(false);
        app->GetMainSheet()->ShowConnectButton(true);
    }
    const QString id = QString::number(device_.RadioImageBytes()[kNetworkIdOffset]);
    networkId_->setText(id);
    networkIdTo_->setText(id);
    status_->clear();
    return CMyPropertyPage::OnSetActive();
}

void CNetworkViewPage::OnHelp() {
    emit HelpTopicRequested(netview_ids::kHelpTopic);
}

void CNetworkViewPage::ShowStatus(const RadioStatusView& view) {
    for (size_t i = 0; i < battery_.size(); ++i)
        battery_[i]->setValue(view.battery[i] ? 100 : 0);
    for (size_t i = 0; i < signal_.size(); ++i)
        signal_[i]->setValue(view.signal[i] ? 100 : 0);
    inRange_->setText(view.inRange ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void CNetworkViewPage::OnRead() {
    if (jobs_.IsBusy())
        return;
    ShowStatus({});
    auto view = std::make_shared<RadioStatusView>();
    MessageBoxes& messages = jobs_.WorkerMessages();
    CISMDevice& device = device_;
    QPointer<CNetworkViewPage> self = this;
    jobs_.Run(
        QStringLiteral("Read radio status"),
        [&device, view, &messages] {
            MSP_Comm& port = device.GetPort();
            if (!port.IsOpen() && port.Open(false) != 0) {
                messages.Tell("Cannot open port = " + port.GetPortName() + port.GetAccessNote());
                return -1;
            }
            return ReadRadioStatus(device, messages, *view);
        },
        [self, view](int) {
            if (self)
                self->ShowStatus(*view);
        });
}

void CNetworkViewPage::OnSearch() {
    if (jobs_.IsBusy())
        return;
    HostSearchRequest request;
    request.networkId = EditNumber(networkId_);
    request.firstChannel = EditNumber(firstChannel_);
    request.lastChannel = EditNumber(lastChannel_);
    request.delayTenths = ClampSearchDelayTenths(EditNumber(delay_));
    if (request.delayTenths != EditNumber(delay_))
        delay_->setText(QString::number(request.delayTenths));
    hosts_->clear();
    chart_->Clear();
    status_->setText(QString::fromLatin1(kSearchingText));

    struct Ended {
        HostSearchOutcome outcome;
        bool openPortFailed = false;
    };
    auto ended = std::make_shared<Ended>();
    CISMDevice& device = device_;
    const std::atomic<bool>& run = jobs_.KeepGoing();
    std::shared_ptr<Progress> progress = progress_;
    QPointer<CNetworkViewPage> self = this;
    if (!jobs_.Run(
            QStringLiteral("Host search"),
            [&device, request, &run, progress, ended] {
                ended->outcome =
                    RunHostSearch(device, request, run, *progress, ended->openPortFailed);
                return 0;
            },
            [self, ended](int) {
                if (self)
                    self->OnEnded(ended->outcome, ended->openPortFailed);
            })) {
        status_->clear();
        return;
    }
    searching_ = true;
    abort_->setEnabled(true);
    if (auto* app = CVARNEXApp::Instance())
        app->SetSearchRunning(1);
}

void CNetworkViewPage::OnAbort() {
    if (!searching_)
        return;
    status_->setText(QString::fromLatin1(kAbortingText));
    // The search ends after the channel in hand; the radio is put back before the job ends.
    jobs_.Cancel();
}

void CNetworkViewPage::OnTesting(int channel) {
    if (searching_ && !jobs_.IsCancelled())
        status_->setText(QString::fromStdString(FormatTestingChannel(channel)));
}

void CNetworkViewPage::OnHost(int channel, int strength) {
    hosts_->addItem(QString::fromStdString(FormatHostInRange(channel, strength)));
    chart_->Add(channel, strength);
}

void CNetworkViewPage::OnEnded(const HostSearchOutcome& outcome, bool openPortFailed) {
    searching_ = false;
    if (auto* app = CVARNEXApp::Instance())
        app->SetSearchRunning(0);
    abort_->setEnabled(false);
    if (openPortFailed)
        messages_.Tell("Cannot open port = " + device_.GetPort().GetPortName());
    // A search stopped (Abort, or the program closing) was cut short on purpose: that the
    // radio's command mode was not reached then is no error. How it was left is.
    HostSearchOutcome said = outcome;
    if (jobs_.IsCancelled())
        said.enterResult = 0;
    for (const std::string& message : SearchEndMessages(said))
        messages_.Tell(message);
    status_->clear();
}

}  // namespace kestrune
