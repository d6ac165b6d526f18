#include "app/pages/linktest/CTestPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/JobRunner.h"
#include "device/CISMDevice.h"
#include "link/PortDiscovery.h"
#include "linktest/CommandTest.h"

namespace kestrune {

namespace {

template <class W>
W* Tagged(W* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
    return widget;
}

template <size_t N>
void AddItems(QComboBox* box, const std::array<const char*, N>& items) {
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
}

std::vector<std::string> MachinePorts(const Profile& profile) {
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory);
    std::vector<std::string> names;
    discovery.ListPortNames(names);
    return names;
}

}  // namespace

// The test thread's counts, queued to the window's thread.
class CTestPage::Reports final : public LinkTestObserver {
public:
    explicit Reports(CTestPage* page) : page_(page) {}
    void OnLinkTestReport(LinkTestReport what, uint64_t value) override {
        QPointer<CTestPage> page(page_);
        QMetaObject::invokeMethod(
            page_,
            [page, what, value] {
                if (page)
                    page->ShowCount(what, value);
            },
            Qt::QueuedConnection);
    }

private:
    CTestPage* page_;
};

CTestPage::CTestPage(CISMDevice& device, JobRunner& jobs, MessageBoxes& messages, PortLister ports,
                     QWidget* parent)
    : CMyPropertyPage(ctl::kTestDialog, QStringLiteral("Test"), parent),
      device_(device),
      jobs_(jobs),
      messages_(messages),
      ports_(std::move(ports)),
      reports_(std::make_unique<Reports>(this)),
      runner_(std::make_unique<LinkTestRunner>(reports_.get())) {
    auto* layout = new QVBoxLayout(Content());
    send_ = MakeGroup(QStringLiteral("Port Settings (Send)"), testpage_ids::kSendEnabled,
                      testpage_ids::kSendLists, Content(), layout);
    receive_ = MakeGroup(QStringLiteral("Port Settings (Receive)"), testpage_ids::kReceiveEnabled,
                         testpage_ids::kReceiveLists, Content(), layout);

    auto* grid = new QGridLayout();
    auto label = [this, grid](int row, const QString& text, int id) {
        grid->addWidget(new QLabel(text, Content()), row, 0);
        auto* value = Tagged(new QLabel(QString::fromLatin1(kCountPlaceholder), Content()), id);
        grid->addWidget(value, row, 1);
        return value;
    };
    sent_ = label(0, QStringLiteral("Patterns Sent:"), testpage_ids::kSentCount);
    received_ = label(1, QStringLiteral("Patterns Received:"), testpage_ids::kReceivedCount);
    errors_ = label(2, QStringLiteral("Pattern Rcve Errors:"), testpage_ids::kErrorCount);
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

    connect(start, &QPushButton::clicked, this, &CTestPage::OnStart);
    connect(stop, &QPushButton::clicked, this, &CTestPage::OnStop);
    connect(sendCommand_, &QPushButton::clicked, this, &CTestPage::OnSendCommand);
    connect(&jobs_, &JobRunner::BusyChanged, this,
            [this](bool busy) { sendCommand_->setEnabled(!busy); });
    FillPorts();
    send_.lists[0]->setCurrentIndex(std::min(2, send_.lists[0]->count() - 1));
    receive_.lists[0]->setCurrentIndex(std::min(3, receive_.lists[0]->count() - 1));
}

CTestPage::CTestPage(CVARNEXApp& app, QWidget* parent)
    : CTestPage(*app.GetDevice(), app.Jobs(), app.Messages(),
                app.Options().portLister
                    ? PortLister(app.Options().portLister)
                    : PortLister([&app] { return MachinePorts(app.GetDevice()->GetProfile()); }),
                parent) {}

CTestPage::~CTestPage() {
    runner_.reset();  // ends the test thread before the reports go
}

CTestPage::Group CTestPage::MakeGroup(const QString& title, int enabledId,
                                      const std::array<int, 5>& ids, QWidget* parent,
                                      QVBoxLayout* into) {
    auto* box = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(box);
    Group group;
    group.enabled = Tagged(new QCheckBox(QStringLiteral("Enabled"), box), enabledId);
    row->addWidget(group.enabled);
    for (size_t i = 0; i < ids.size(); ++i) {
        group.lists[i] = Tagged(new QComboBox(box), ids[i]);
        group.lists[i]->setEnabled(false);
        row->addWidget(group.lists[i]);
    }
    AddItems(group.lists[1], kTestBaudItems);
    AddItems(group.lists[2], kTestDataBitsItems);
    AddItems(group.lists[3], kTestParityItems);
    AddItems(group.lists[4], kTestStopBitsItems);
    group.lists[1]->setCurrentIndex(3);
    group.lists[2]->setCurrentIndex(1);
    group.lists[3]->setCurrentIndex(0);
    group.lists[4]->setCurrentIndex(0);
    auto lists = group.lists;
    connect(group.enabled, &QCheckBox::toggled, this, [lists](bool on) {
        for (QComboBox* list : lists)
            list->setEnabled(on);
    });
    into->addWidget(box);
    return group;
}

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

bool CTestPage::OnSetActive() {
    if (auto* app = CVARNEXApp::Instance(); app && app->GetMainSheet()) {
        app->GetMainSheet()->ShowCopyConfig(false);
        app->GetMainSheet()->ShowConnectButton(true);
    }
    FillPorts();
    return CMyPropertyPage::OnSetActive();
}

bool CTestPage::OnKillActive() {
    runner_->ClosePorts();
    return CMyPropertyPage::OnKillActive();
}

void CTestPage::OnHelp() {
    emit HelpTopicRequested(testpage_ids::kHelpTopic);
}

void CTestPage::OnStart() {
    runner_->Stop();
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
    const LinkTestStart started = runner_->Start(run);
    if (started != LinkTestStart::Started)
        messages_.Tell(LinkTestStartMessage(started));
}

void CTestPage::OnStop() {
    runner_->Stop();
}

void CTestPage::ShowCount(LinkTestReport what, uint64_t value) {
    QLabel* label = what == LinkTestReport::Sent       ? sent_
                    : what == LinkTestReport::Received ? received_
                    : what == LinkTestReport::Errors   ? errors_
                                                       : nullptr;
    if (!label) {
        messages_.Tell(kLinkTestSendErrorMessage);
        return;
    }
    label->setText(QString::number(value));
    label->repaint();
}

void CTestPage::OnSendCommand() {
    runner_->Stop();
    const LinkCommand command =
        command_->currentIndex() == 1 ? LinkCommand::RuThere : LinkCommand::ReadStatus;
    auto result = std::make_shared<CommandTestResult>(CommandTestResult::Failed);
    jobs_.Run(
        QStringLiteral("Command test"),
        [this, command, result] {
            *result = RunCommandTest(device_, command);
            return 0;
        },
        [this, result](int) {
            messages_.Tell(CommandTestMessage(*result, device_.GetPort().GetPortName()));
        });
}

}  // namespace kestrune
