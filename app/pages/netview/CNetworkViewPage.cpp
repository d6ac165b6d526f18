/*
 * Shows the radio's status and searches a channel range for hosts in range, both as jobs on the
 * job runner. Read runs ReadRadioStatus into a shared RadioStatusView, which the job's done
 * callback hands to ShowStatus. Search builds a HostSearchRequest from the edits and runs
 * RunHostSearch. Its Progress object posts each tested channel and each host found to OnTesting
 * and OnHost, which move the bar, fill the list and add bars to SignalStrengthChart; OnEnded then
 * reports how the search ended. summary_ carries the search's range, host count and end across
 * these calls, and searching_ decides whether Abort acts.
 */
#include "app/pages/netview/CNetworkViewPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "device/CISMDevice.h"
#include "netview/NetworkViewModel.h"
#include "shell/JobRunner.h"

namespace kestrune {

namespace {

// Index of the byte in the device's radio image that OnSetActive shows as the network ID.
constexpr int kNetworkIdOffset = 0x76;

// Stores the control id on the widget. Binder, and OnEditChanged's look-up of the edit's limits,
// find widgets by this property.
template <class W>
W* Tagged(W* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
    return widget;
}

// Text that is not a whole number counts as 0.
int EditNumber(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

SignalStrengthChart::SignalStrengthChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(140);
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
    // Axes: the channels 0 to 55 along the bottom, the signal strength up the left side (a
    // reading of 0 is the strongest signal, 255 none).
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    const int textHeight = metrics.height();
    const int left = metrics.horizontalAdvance(QStringLiteral("255")) + 8;
    const int top = textHeight / 2 + 2;
    const int bottom = height() - 2 * textHeight - 4;  // channel numbers and the axis title
    const int right = width() - 8;
    // Too small a widget draws nothing rather than squeezed axes; the width test asks for at least
    // 56 pixels between the axes.
    if (bottom - top < 10 || right - left < 56)
        return;
    const double slot = double(right - left) / kChannels;
    // Maps a reading to a height with 0 at the top and 255 on the axis, so stronger signals get
    // taller bars. With top 10 and bottom 110, a strength of 64 gives 110 - 100*191/255 = 110 - 74
    // = 36.
    auto yOf = [&](int strength) {
        return bottom - (bottom - top) * (255 - std::clamp(strength, 0, 255)) / 255;
    };
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);
    for (int strength : {0, 64, 192, 255}) {
        const int y = yOf(strength);
        painter.drawLine(left - 3, y, left, y);
        painter.drawText(QRect(0, y - textHeight / 2, left - 5, textHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(strength));
    }
    for (int channel = 0; channel < kChannels; channel += 5) {
        // Ticks sit in the middle of a channel's slot. With a slot of 10 pixels, channel 5's tick
        // is at left + int(5.5*10) = left + 55.
        const int x = left + int((channel + 0.5) * slot);
        painter.drawLine(x, bottom, x, bottom + 3);
        painter.drawText(QRect(x - 15, bottom + 3, 30, textHeight), Qt::AlignCenter,
                         QString::number(channel));
    }
    painter.drawText(QRect(left, bottom + 3 + textHeight, right - left, textHeight),
                     Qt::AlignCenter, QStringLiteral("RF channel (bar height: signal strength)"));
    for (const auto& [channel, strength] : hosts_) {
        // A bar fills its channel's slot less a pixel at each side, but stays at least 2 pixels
        // wide. Channel 5 with a 10 pixel slot draws x from left + 51, 8 pixels wide.
        const int x = left + int(channel * slot);
        const int y = yOf(strength);
        painter.fillRect(QRect(x + 1, y, std::max(2, int(slot) - 2), bottom - y),
                         QColor(40, 120, 200));
    }
}

// Worker-side sink for the host search; it forwards each event to the page only while the page
// still exists.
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
        // The QPointer is tested on the window's thread, where the page is deleted, so a call
        // queued before the page went is dropped.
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
    // Builds one row of segment bars and returns the label that shows the level in words. bars and
    // ids must have the same size; ShowStatus sets each segment to 100 or 0.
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
        // The level the segments show, in words: nothing before the first read.
        auto* level = new QLabel(QString::fromUtf8(kNotReadText), statusGroup);
        level->setMinimumWidth(40);
        grid->addWidget(level, row, 6);
        return level;
    };
    batteryLevel_ =
        segments(0, QStringLiteral("Battery:"), battery_, kBatterySegmentIds, statusGrid);
    signalLevel_ = segments(1, QStringLiteral("Signal:"), signal_, kSignalSegmentIds, statusGrid);
    statusGrid->addWidget(new QLabel(QStringLiteral("In Range:"), statusGroup), 2, 1);
    inRange_ =
        Tagged(new QLabel(QString::fromUtf8(kNotReadText), statusGroup), netview_ids::kInRange);
    statusGrid->addWidget(inRange_, 2, 2, 1, 2);
    statusGrid->setColumnStretch(7, 1);
    layout->addWidget(statusGroup);

    auto* hostGroup = new QGroupBox(QStringLiteral("In Range Hosts"), Content());
    auto* hostLayout = new QVBoxLayout(hostGroup);
    auto* row = new QHBoxLayout();
    // Each edit starts at its spec's start value. The tooltip shows its allowed range, which
    // OnEditChanged enforces.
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
    // Hidden edits still take part: networkIdTo_ is filled in OnSetActive, and delay_ is read and
    // corrected by OnSearch.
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
    // Progress over the channel range while a search runs, and its end line afterwards.
    searchBar_ = new QProgressBar(hostGroup);
    searchBar_->setRange(0, 55);
    searchBar_->setValue(0);
    searchBar_->setFormat(QStringLiteral("No search yet"));
    hostLayout->addWidget(searchBar_);
    status_ = Tagged(new QLabel(QString::fromLatin1(kInitialSearchStatus), hostGroup),
                     netview_ids::kStatus);
    status_->setStyleSheet(QStringLiteral("color: blue"));
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hostLayout->addWidget(status_);
    hosts_ = Tagged(new QListWidget(hostGroup), netview_ids::kHostList);
    hostLayout->addWidget(hosts_, 1);
    chart_ = new SignalStrengthChart(hostGroup);
    hostLayout->addWidget(chart_, 2);
    layout->addWidget(hostGroup, 1);

    connect(read_, &QPushButton::clicked, this, &CNetworkViewPage::OnRead);
    connect(search_, &QPushButton::clicked, this, &CNetworkViewPage::OnSearch);
    connect(abort_, &QPushButton::clicked, this, &CNetworkViewPage::OnAbort);
    for (QLineEdit* e : {networkId_, networkIdTo_, firstChannel_, lastChannel_, delay_})
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnEditChanged(e); });
    // Read and Search use the line: never while a job runs. Abort only while the search does.
    auto* binder = new Binder(Content(), this);
    // Abort is not bound here: searching_ and OnSearch/OnEnded switch it instead.
    binder->DisableWhileBusy(jobs_, {netview_ids::kRead, netview_ids::kSearch});
}

CNetworkViewPage::~CNetworkViewPage() = default;

void CNetworkViewPage::OnEditChanged(QLineEdit* edit) {
    const NetworkViewEdit* spec = FindNetworkViewEdit(edit->property(kControlIdProperty).toInt());
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    const bool invalid = !ok || value < spec->minimum || value > spec->maximum;
    // An edit with a reset value takes it back instead of showing red. setText emits textChanged
    // again, so the reset text is checked by this same method.
    if (invalid && spec->resetTo) {
        edit->setText(QString::number(*spec->resetTo));
        return;
    }
    edit->setStyleSheet(invalid ? QStringLiteral("color: red") : QString());
}

bool CNetworkViewPage::OnSetActive() {
    sheet_buttons::OtherTabActivated(Buttons(), true);
    // Both ID edits show the network ID kept in the radio image each time the tab opens.
    const QString id = QString::number(device_.RadioImageBytes()[kNetworkIdOffset]);
    networkId_->setText(id);
    networkIdTo_->setText(id);
    status_->clear();
    return CMyPropertyPage::OnSetActive();
}

void CNetworkViewPage::OnHelp() {
    emit HelpTopicRequested(netview_ids::kHelpTopic);
}

// read false shows every segment empty and the levels as not read, whatever view holds. That is
// the state during a read and after a failed one.
void CNetworkViewPage::ShowStatus(const RadioStatusView& view, bool read) {
    for (size_t i = 0; i < battery_.size(); ++i)
        battery_[i]->setValue(view.battery[i] ? 100 : 0);
    for (size_t i = 0; i < signal_.size(); ++i)
        signal_[i]->setValue(view.signal[i] ? 100 : 0);
    batteryLevel_->setText(QString::fromUtf8(
        SegmentLevelText(view.BatteryBars(), static_cast<int>(battery_.size()), read).c_str()));
    signalLevel_->setText(QString::fromUtf8(
        SegmentLevelText(view.SignalBars(), static_cast<int>(signal_.size()), read).c_str()));
    if (!read)
        inRange_->setText(QString::fromUtf8(kNotReadText));
    else
        inRange_->setText(view.inRange ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void CNetworkViewPage::OnRead() {
    if (jobs_.IsBusy())
        return;
    // Blanks the old reading before the new read begins.
    ShowStatus({}, false);
    auto view = std::make_shared<RadioStatusView>();
    MessageBoxes& messages = jobs_.WorkerMessages();
    CISMDevice& device = device_;
    QPointer<CNetworkViewPage> self = this;
    jobs_.Run(
        QStringLiteral("Read radio status"),
        [&device, view, &messages] {
            MSP_Comm& port = device.GetPort();
            // An open port is used as it is. A failed open reports the port's own text and returns
            // -1, so the done callback shows the status as not read.
            if (!port.IsOpen() && port.Open(false) != 0) {
                messages.Tell(port.CannotOpenText());
                return -1;
            }
            return ReadRadioStatus(device, messages, *view);
        },
        [self, view](int result) {
            if (self)
                self->ShowStatus(*view, result == 0);
        });
}

void CNetworkViewPage::OnSearch() {
    if (jobs_.IsBusy())
        return;
    HostSearchRequest request;
    request.networkId = EditNumber(networkId_);
    request.firstChannel = EditNumber(firstChannel_);
    request.lastChannel = EditNumber(lastChannel_);
    // The delay is clamped before the search, and the edit is corrected when clamping changed it,
    // so the edit shows the delay actually used.
    request.delayTenths = ClampSearchDelayTenths(EditNumber(delay_));
    if (request.delayTenths != EditNumber(delay_))
        delay_->setText(QString::number(request.delayTenths));
    hosts_->clear();
    chart_->Clear();
    status_->setText(QString::fromLatin1(kSearchingText));
    summary_ = SearchSummary{};
    summary_.firstChannel = request.firstChannel;
    summary_.lastChannel = request.lastChannel;
    // One below the first channel means no channel has been tested yet.
    summary_.lastTested = request.firstChannel - 1;
    // When the last channel is below the first, the range collapses to the first channel rather
    // than getting a maximum below its minimum.
    searchBar_->setRange(request.firstChannel, std::max(request.firstChannel, request.lastChannel));
    searchBar_->setValue(request.firstChannel);
    searchBar_->setFormat(QStringLiteral("Starting..."));

    // Written by the job on the worker and read by the done callback. The shared_ptr keeps it
    // alive for both lambdas.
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
    // When set, searchFlag_ gets 1 here and 0 in OnEnded, bracketing the search.
    if (searchFlag_)
        searchFlag_(1);
}

void CNetworkViewPage::OnAbort() {
    // Abort counts only for a search this page started; other jobs are not cancelled from here.
    if (!searching_)
        return;
    status_->setText(QString::fromLatin1(kAbortingText));
    // The search ends after the channel in hand; the radio is put back before the job ends.
    jobs_.Cancel();
}

void CNetworkViewPage::OnTesting(int channel) {
    summary_.lastTested = channel;
    searchBar_->setValue(channel);
    searchBar_->setFormat(QStringLiteral("Channel %1 of %2 to %3")
                              .arg(channel)
                              .arg(summary_.firstChannel)
                              .arg(summary_.lastChannel));
    // After Abort the aborting text stays, while the bar keeps following the channels still being
    // tested.
    if (searching_ && !jobs_.IsCancelled())
        status_->setText(QString::fromStdString(FormatTestingChannel(channel)));
}

void CNetworkViewPage::OnHost(int channel, int strength) {
    ++summary_.hosts;
    hosts_->addItem(QString::fromStdString(FormatHostWithStrength(channel, strength)));
    chart_->Add(channel, strength);
}

void CNetworkViewPage::OnEnded(const HostSearchOutcome& outcome, bool openPortFailed) {
    searching_ = false;
    if (searchFlag_)
        searchFlag_(0);
    abort_->setEnabled(false);
    if (openPortFailed)
        messages_.Tell(device_.GetPort().CannotOpenText());
    // A search stopped (Abort, or the program closing) was cut short on purpose: that the
    // radio's command mode was not reached then is no error. How it was left is.
    HostSearchOutcome said = outcome;
    if (jobs_.IsCancelled())
        said.enterResult = 0;
    for (const std::string& message : SearchEndMessages(said))
        messages_.Tell(message);
    // The label keeps how the search ended; the bar stands where it stopped.
    summary_.outcome = openPortFailed ? HostSearchOutcome{-1} : said;
    summary_.stopped = jobs_.IsCancelled();
    const QString end = QString::fromStdString(SearchEndLine(summary_));
    status_->setText(end);
    // The bar jumps to its end only for a search that entered command mode, was not stopped and
    // finished the range. Otherwise it stays at the last tested channel.
    if (summary_.outcome.enterResult == 0 && !summary_.stopped &&
        summary_.outcome.endCode == kSearchFinished)
        searchBar_->setValue(searchBar_->maximum());
    searchBar_->setFormat(summary_.stopped ? QStringLiteral("Stopped") : QStringLiteral("Done"));
}

}  // namespace kestrune
