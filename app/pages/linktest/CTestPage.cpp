/*
 * Builds the "Test" tab and runs the link test and the command test on the program's job runner.
 * The tab has two port groups (send and receive), count labels, three number entries, Start and
 * Stop, and a command list. OnStart turns the selections and entries into a LinkTestRun, then
 * queues a job that drives a LinkTestRunner until it finishes or the runner's keep-going flag
 * clears. While the run lasts, a timer copies snapshots from the run's shared LinkTestCounts into
 * the labels. The job's finish callback stops the timer, shows throughput and the first error
 * position, and reports any failure. Stop, or leaving the tab, cancels only the runner's job named
 * "Link test".
 */
#include "app/pages/linktest/CTestPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "device/CISMDevice.h"
#include "link/PortDiscovery.h"
#include "linktest/CommandTest.h"
#include "linktest/Pattern.h"
#include "shell/JobRunner.h"

namespace kestrune {

namespace {

// Stores the control id in kControlIdProperty and returns the same pointer, so a widget can be
// created, tagged and kept in one expression; Binder::DisableWhileBusy is later given these ids.
template <class W>
W* Tagged(W* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
    return widget;
}

// Items are appended in array order, so a list index equals the array position; ChoiceOf passes
// those indexes to LineSettingsFromLists.
template <size_t N>
void AddItems(QComboBox* box, const std::array<const char*, N>& items) {
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
}

}  // namespace

// counts_ starts as an empty LinkTestCounts, so RefreshCounts always has an object to read before
// any run has replaced it.
CTestPage::CTestPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages, PortLister ports,
                     QWidget* parent)
    : CMyPropertyPage(ctl::kTestDialog, QStringLiteral("Test"), parent),
      device_(device),
      jobs_(jobs),
      messages_(messages),
      ports_(std::move(ports)),
      counts_(std::make_shared<LinkTestCounts>()) {
    auto* layout = new QVBoxLayout(Content());
    // Groups are added to the vertical layout in call order, so send sits above receive.
    send_ = MakeGroup(QStringLiteral("Port Settings (Send)"), testpage_ids::kSendEnabled,
                      testpage_ids::kSendLists, Content(), layout);
    receive_ = MakeGroup(QStringLiteral("Port Settings (Receive)"), testpage_ids::kReceiveEnabled,
                         testpage_ids::kReceiveLists, Content(), layout);

    auto* grid = new QGridLayout();
    // Column 0 holds each caption and column 1 its value label, which shows kCountPlaceholder
    // until a run writes numbers.
    auto label = [this, grid](int row, const QString& text, int id) {
        grid->addWidget(new QLabel(text, Content()), row, 0);
        auto* value = Tagged(new QLabel(QString::fromUtf8(kCountPlaceholder), Content()), id);
        grid->addWidget(value, row, 1);
        return value;
    };
    sent_ = label(0, QStringLiteral("Patterns Sent:"), testpage_ids::kSentCount);
    received_ = label(1, QStringLiteral("Patterns Received:"), testpage_ids::kReceivedCount);
    errors_ = label(2, QStringLiteral("Pattern Rcve Errors:"), testpage_ids::kErrorCount);
    throughput_ = label(3, QStringLiteral("Throughput:"), testpage_ids::kThroughput);
    firstError_ = label(4, QStringLiteral("First error at byte:"), testpage_ids::kFirstError);
    // The entries use columns 2 and 3 of the same grid, so they share rows 0 to 2 with the first
    // three count labels.
    auto edit = [this, grid](int row, const QString& text, int id) {
        grid->addWidget(new QLabel(text, Content()), row, 2);
        auto* e = Tagged(new QLineEdit(Content()), id);
        grid->addWidget(e, row, 3);
        return e;
    };
    bytes_ = edit(0, QStringLiteral("Number of pattern bytes"), testpage_ids::kPatternBytes);
    delay_ =
        edit(1, QStringLiteral("Delay time between each pattern sent  (ms)"), testpage_ids::kDelay);
    count_ = edit(2, QStringLiteral("Number of patterns to send"), testpage_ids::kPatternCount);
    // The entries start at what a run would take: no delay, the shortest pattern, 100 of them.
    const LinkTestNumbers initial = ReadLinkTestEdits("0", std::to_string(kMinPatternBytes), "100");
    // The entries show the texts that ReadLinkTestEdits returns, the same form OnStart writes back
    // after reading them.
    delay_->setText(QString::fromStdString(initial.delayText));
    bytes_->setText(QString::fromStdString(initial.bytesText));
    count_->setText(QString::fromStdString(initial.countText));
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    auto* start = Tagged(new QPushButton(QStringLiteral("Start"), Content()), testpage_ids::kStart);
    auto* stop = Tagged(new QPushButton(QStringLiteral("Stop"), Content()), testpage_ids::kStop);
    buttons->addWidget(start);
    buttons->addWidget(stop);
    layout->addLayout(buttons);

    auto* commandGroup = new QGroupBox(QStringLiteral("Kestrune command test"), Content());
    auto* commandRow = new QHBoxLayout(commandGroup);
    command_ = Tagged(new QComboBox(commandGroup), testpage_ids::kCommandList);
    command_->addItem(QString::fromLatin1(LinkCommandName(LinkCommand::ReadStatus)));
    command_->addItem(QString::fromLatin1(LinkCommandName(LinkCommand::RuThere)));
    sendCommand_ = Tagged(new QPushButton(QStringLiteral("Send ----->"), commandGroup),
                          testpage_ids::kSendCommand);
    commandRow->addWidget(command_);
    commandRow->addWidget(sendCommand_);
    layout->addWidget(commandGroup);
    // Spare height goes below the controls, not between a caption and its list.
    layout->addStretch(1);

    connect(start, &QPushButton::clicked, this, &CTestPage::OnStart);
    connect(stop, &QPushButton::clicked, this, &CTestPage::OnStop);
    connect(sendCommand_, &QPushButton::clicked, this, &CTestPage::OnSendCommand);
    // Start and the command test wait while any job runs (a pattern run included: Stop ends it).
    auto* binder = new Binder(Content(), this);
    binder->DisableWhileBusy(jobs_, {testpage_ids::kStart, testpage_ids::kSendCommand});
    // Integer division gives the period in milliseconds; the timer only runs from a queued OnStart
    // until that job's finish callback.
    display_.setInterval(1000 / kDisplayHz);
    connect(&display_, &QTimer::timeout, this, &CTestPage::RefreshCounts);
    FillPorts();
    // Send defaults to the third port and receive to the fourth, clamped to the last entry: with
    // two ports both pick index 1, and with none the index is -1, which leaves the list without a
    // selection.
    send_.lists[0]->setCurrentIndex(std::min(2, send_.lists[0]->count() - 1));
    receive_.lists[0]->setCurrentIndex(std::min(3, receive_.lists[0]->count() - 1));
}

CTestPage::~CTestPage() = default;

// Row 0 holds the five captions and row 1 holds the checkbox and the lists, whose order is port,
// baud, data bits, parity, stop bits. The port list is left empty here for FillPorts to fill.
// Every list starts disabled and follows the checkbox.
CTestPage::Group CTestPage::MakeGroup(const QString& title, int enabledId,
                                      const std::array<int, 5>& ids, QWidget* parent,
                                      QVBoxLayout* into) {
    auto* box = new QGroupBox(title, parent);
    // Each list under its caption.
    auto* row = new QGridLayout(box);
    Group group;
    group.enabled = Tagged(new QCheckBox(QStringLiteral("Enabled"), box), enabledId);
    row->addWidget(group.enabled, 1, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        group.lists[i] = Tagged(new QComboBox(box), ids[i]);
        group.lists[i]->setEnabled(false);
        auto* caption = new QLabel(QString::fromLatin1(kPortGroupCaptions[i]), box);
        caption->setBuddy(group.lists[i]);
        row->addWidget(caption, 0, static_cast<int>(i) + 1);
        row->addWidget(group.lists[i], 1, static_cast<int>(i) + 1);
    }
    AddItems(group.lists[1], kTestBaudItems);
    AddItems(group.lists[2], kTestDataBitsItems);
    AddItems(group.lists[3], kTestParityItems);
    AddItems(group.lists[4], kTestStopBitsItems);
    group.lists[1]->setCurrentIndex(3);
    group.lists[2]->setCurrentIndex(1);
    group.lists[3]->setCurrentIndex(0);
    group.lists[4]->setCurrentIndex(0);
    // The lambda gets its own copy of the pointer array, because group is a local that is returned
    // by value and a reference to it would dangle.
    auto lists = group.lists;
    connect(group.enabled, &QCheckBox::toggled, this, [lists](bool on) {
        for (QComboBox* list : lists)
            list->setEnabled(on);
    });
    into->addWidget(box);
    return group;
}

// When ports_ is empty, only the device's current port is offered. A current name missing from the
// discovered list is appended so it stays selectable and is selected. Every call, this one on each
// activation included, resets both port lists to the device's port, or to index 0 when it has
// none.
void CTestPage::FillPorts() {
    const std::vector<std::string> names = ports_ ? ports_() : std::vector<std::string>{};
    const QString current = QString::fromStdString(device_.GetPort().GetPortName());
    for (Group* group : {&send_, &receive_}) {
        QComboBox* list = group->lists[0];
        list->clear();
        for (const std::string& name : names)
            list->addItem(QString::fromStdString(name));
        if (!current.isEmpty() && list->findText(current) < 0)
            list->addItem(current);
        list->setCurrentIndex(std::max(0, list->findText(current)));
    }
}

// The five indexes go through ValidPortGroupSelection against the port count, and the corrected
// indexes are written back so the lists show exactly what the run will use.
PortChoice CTestPage::ChoiceOf(Group& group) {
    PortGroupSelection s{group.lists[0]->currentIndex(), group.lists[1]->currentIndex(),
                         group.lists[2]->currentIndex(), group.lists[3]->currentIndex(),
                         group.lists[4]->currentIndex()};
    s = ValidPortGroupSelection(s, group.lists[0]->count());
    group.lists[0]->setCurrentIndex(s.port);
    group.lists[1]->setCurrentIndex(s.baud);
    group.lists[2]->setCurrentIndex(s.dataBits);
    group.lists[3]->setCurrentIndex(s.parity);
    group.lists[4]->setCurrentIndex(s.stopBits);
    return {group.lists[0]->currentText().toStdString(),
            LineSettingsFromLists(s.baud, s.dataBits, s.parity, s.stopBits)};
}

// Refilling here picks up ports that appeared or vanished while another tab was shown.
bool CTestPage::OnSetActive() {
    sheet_buttons::OtherTabActivated(Buttons(), true);
    FillPorts();
    return CMyPropertyPage::OnSetActive();
}

bool CTestPage::OnKillActive() {
    // Leaving the tab stops the run; its job closes both ports as it ends.
    OnStop();
    return CMyPropertyPage::OnKillActive();
}

void CTestPage::OnHelp() {
    emit HelpTopicRequested(testpage_ids::kHelpTopic);
}

// Ignored while any job runs. The entries are normalised and written back before the run is built,
// so the run uses exactly what the tab shows.
void CTestPage::OnStart() {
    if (jobs_.IsBusy())
        return;
    LinkTestRun run;
    run.sendEnabled = send_.enabled->isChecked();
    run.receiveEnabled = receive_.enabled->isChecked();
    run.send = ChoiceOf(send_);
    run.receive = ChoiceOf(receive_);
    const LinkTestNumbers numbers = ReadLinkTestEdits(
        delay_->text().toStdString(), bytes_->text().toStdString(), count_->text().toStdString());
    delay_->setText(QString::fromStdString(numbers.delayText));
    bytes_->setText(QString::fromStdString(numbers.bytesText));
    count_->setText(QString::fromStdString(numbers.countText));
    run.delayMs = numbers.delayMs;
    run.patternBytes = numbers.patternBytes;
    run.patternCount = numbers.patternCount;

    auto counts = std::make_shared<LinkTestCounts>();
    auto started = std::make_shared<LinkTestStart>(LinkTestStart::Started);
    auto ended = std::make_shared<LinkTestStats>();
    const std::atomic<bool>& keepGoing = jobs_.KeepGoing();
    // The finish callback may run after the page is gone; the QPointer turns into null then and
    // the callback does nothing.
    QPointer<CTestPage> self = this;
    const bool queued = jobs_.Run(
        QStringLiteral("Link test"),
        [run, counts, started, ended, &keepGoing] {
            // The run's thread lives in this job: it ends, and the ports close, before the job.
            LinkTestRunner runner(counts.get());
            *started = runner.Start(run);
            if (*started != LinkTestStart::Started)
                return 1;
            while (runner.Running() && keepGoing.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            runner.Stop();
            *ended = runner.Stats();
            return 0;
        },
        [self, counts, started, ended, run](int) {
            // Stats are shown only for a run that started. Messages go in priority order: start
            // failure, then send error, then receive error. A clean run gets no message.
            if (!self)
                return;
            self->running_ = false;
            self->display_.stop();
            self->RefreshCounts();
            if (*started == LinkTestStart::Started)
                self->ShowRunEnd(*ended, run);
            const LinkTestCounts::Snapshot last = counts->Latest();
            if (*started != LinkTestStart::Started)
                self->messages_.Tell(LinkTestStartMessage(*started));
            else if (last.sendError)
                self->messages_.Tell(kLinkTestSendErrorMessage);
            else if (last.receiveError)
                self->messages_.Tell(kLinkTestReceiveErrorMessage);
        });
    // When the job was not queued, counts_, running_ and the labels keep the previous run's
    // values.
    if (!queued)
        return;
    // counts_ is swapped only after queueing, so the timer reads this run's counts and never those
    // of a run that did not start.
    counts_ = counts;
    running_ = true;
    // The run starts from nothing; the labels follow its counts from here.
    shown_ = {};
    for (QLabel* label : {sent_, received_, errors_})
        label->setText(QStringLiteral("0"));
    for (QLabel* label : {throughput_, firstError_})
        label->setText(QString::fromUtf8(kCountPlaceholder));
    display_.start();
}

// Throughput is worked out from the stats, the run settings and the current time in microseconds.
// The first-error label shows the first recorded position, or "none" when the list is empty.
void CTestPage::ShowRunEnd(const LinkTestStats& stats, const LinkTestRun& run) {
    throughput_->setText(QString::fromStdString(
        ThroughputText(ThroughputOf(stats, run, SystemClock::Instance().NowUs()))));
    firstError_->setText(stats.errorPositions.empty()
                             ? QStringLiteral("none")
                             : QString::number(stats.errorPositions.front()));
}

// Checking the job name means Stop and leaving the tab never cancel a command test or any other
// job.
void CTestPage::OnStop() {
    // The run notices within a few milliseconds; its job ends it and closes the ports.
    if (running_ && jobs_.CurrentJob() == QLatin1String("Link test"))
        jobs_.Cancel();
}

// Label updates are skipped when the snapshot has not changed. Throughput and first error are set
// only by ShowRunEnd.
void CTestPage::RefreshCounts() {
    const LinkTestCounts::Snapshot now = counts_->Latest();
    if (now == shown_)
        return;
    shown_ = now;
    sent_->setText(QString::number(now.sent));
    received_->setText(QString::number(now.received));
    errors_->setText(QString::number(now.errors));
}

// Index 1 maps to RuThere and anything else to ReadStatus, which matches the order the items were
// added. The result stays Failed unless the job overwrites it. The message names the device's port
// and uses the information icon only on success.
void CTestPage::OnSendCommand() {
    if (jobs_.IsBusy())
        return;
    const LinkCommand command =
        command_->currentIndex() == 1 ? LinkCommand::RuThere : LinkCommand::ReadStatus;
    auto result = std::make_shared<CommandTestResult>(CommandTestResult::Failed);
    auto reply = std::make_shared<std::vector<uint8_t>>();
    jobs_.Run(
        QStringLiteral("Command test"),
        [this, command, result, reply] {
            *result = RunCommandTest(device_, command, reply.get());
            return 0;
        },
        [this, result, reply](int) {
            messages_.Tell(CommandTestMessage(*result, device_.GetPort().GetPortName(), *reply),
                           *result == CommandTestResult::Succeeded ? MessageBoxes::Icon::Information
                                                                   : MessageBoxes::Icon::Error);
        });
}

}  // namespace kestrune
