/*
 * Hosts the System Config tab: four family pages over one SystemConfigTab model, plus Read, Write
 * and Cancel buttons and a status label. Read and Write run as JobRunner jobs; each job builds a
 * SystemConfigContext that reports through TabStatus and the runner's worker message boxes, and
 * ShowModel redraws everything from the model when the job ends. Callers on the worker thread,
 * namely the SystemConfigHooks overrides and RadioSide for the Radio Config tab, never touch
 * widgets directly: they post ShowModel to the window thread. Switching family or leaving the tab
 * first goes through MayLeaveShownPage, which can write the unwritten edits, discard them or keep
 * the user on the page.
 */
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "app/pages/sysconfig/CSystemConfigPageBase.h"
#include "device/CISMDevice.h"
#include "shell/JobRunner.h"
#include "ui_SystemConfig.h"

namespace kestrune {

namespace ids = sysconfig_ids;

// The blue status line at the bottom of the tab, usable from the job runner's worker.
class CSystemConfigMultiPage::TabStatus : public StatusLine {
public:
    // The label is held through a QPointer, so text posted after the label is destroyed is simply
    // dropped.
    TabStatus(QLabel* label, JobRunner& jobs) : label_(label), jobs_(jobs) {}
    void SetStatus(const std::string& text) override {
        // The text is converted before any posting, so the queued lambda holds its own copy and
        // does not refer to the caller's string.
        const QString shown = QString::fromLatin1(text.c_str());
        QPointer<QLabel> label = label_;
        auto show = [label, shown] {
            if (label)
                label->setText(shown);
        };
        // A widget may be changed only on the window's thread, so text set from a worker job is
        // queued there.
        if (jobs_.IsWorkerThread())
            jobs_.PostToWindow(show);
        else
            show();
    }

private:
    QPointer<QLabel> label_;
    JobRunner& jobs_;
};

// The tab as the Radio Config tab sees it.
class CSystemConfigMultiPage::RadioSide final : public radio::SystemSettingsPart,
                                                public radio::SystemDeviceRead {
public:
    explicit RadioSide(CSystemConfigMultiPage& page) : page_(page) {}

    SystemConfigModel& Page() override { return page_.tab_.Shown(); }
    void PageChanged() override { page_.ShowModelFromAnyThread(); }
    // This runs on the runner's worker, so the redraw goes through ShowModelFromAnyThread instead
    // of calling ShowModel.
    int CheckDevice() override {
        SystemConfigContext context = page_.WorkerContext();
        const int result = sysconfig::CheckDevice(context, page_.tab_);
        page_.ShowModelFromAnyThread();
        return result;
    }
    int ReadDevice() override {
        SystemConfigContext context = page_.WorkerContext();
        const int result = sysconfig::ReadPage(context, page_.tab_.Shown());
        page_.ShowModelFromAnyThread();
        return result;
    }

private:
    CSystemConfigMultiPage& page_;
};

CSystemConfigMultiPage::CSystemConfigMultiPage(CISMDevice& device, JobRunner& jobs,
                                               MessageBoxes& windowMessages,
                                               std::string backupFolder, QWidget* parent)
    : CMyPropertyPage(ids::kTabDialog, QStringLiteral("System Config"), parent),
      device_(device),
      jobs_(jobs),
      windowMessages_(windowMessages),
      backupFolder_(std::move(backupFolder)),
      ui_(new Ui::SystemConfigTab),
      radioSide_(std::make_unique<RadioSide>(*this)) {
    auto* own = new QWidget(this);
    ui_->setupUi(own);
    own->setProperty("controlId", QVariant());  // the page itself carries 168
    status_ = std::make_unique<TabStatus>(ui_->statusLabel, jobs_);

    // The array index must equal the family index, because ShownPage and ShowModel pick a page by
    // tab_.CurrentFamily().
    pages_[0] = new CSystemConfigPage1(tab_.Page(0), windowMessages_, this);
    pages_[1] = new CSystemConfigPage2(tab_.Page(1), windowMessages_, this);
    pages_[2] = new CSystemConfigPage3(tab_.Page(2), windowMessages_, this);
    pages_[3] = new CSystemConfigPage4(tab_.Page(3), windowMessages_, this);
    // The pages are added in family order, and ShowModel relies on that when it passes the family
    // index to ShowSubWindow.
    for (CSystemConfigPageBase* page : pages_)
        AddScrolledWindow(page);
    AddBottomControl(own);
    ui_->statusLabel->setText(QString());

    connect(ui_->readButton, &QPushButton::clicked, this, &CSystemConfigMultiPage::OnRead);
    connect(ui_->writeButton, &QPushButton::clicked, this, &CSystemConfigMultiPage::OnWrite);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &CSystemConfigMultiPage::OnCancel);
    // activated fires only on a choice made by the user, so ShowModel's setCurrentIndex does not
    // call back into SelectFamilyPage.
    connect(ui_->familyList, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SelectFamilyPage(index); });
    auto* binder = new Binder(own, this);
    binder->DisableWhileBusy(jobs_, {ids::kCancelButton, ids::kReadButton, ids::kWriteButton});
    // The pages' values belong to the running job until it ends.
    connect(&jobs_, &JobRunner::BusyChanged, this, [this](bool busy) {
        for (CSystemConfigPageBase* page : pages_)
            page->setEnabled(!busy);
    });

    // The constructor runs on the window thread, so this context uses the window's message boxes
    // rather than the worker's.
    SystemConfigContext context{device_, *status_, windowMessages_, nullptr, backupFolder_};
    sysconfig::InitPages(context, tab_);
    ShowModel();
}

CSystemConfigMultiPage::~CSystemConfigMultiPage() = default;

// The context uses the runner's worker message boxes, so a message raised inside a job is handled
// by the runner rather than by the window's boxes.
SystemConfigContext CSystemConfigMultiPage::WorkerContext() {
    return SystemConfigContext{device_, *status_, jobs_.WorkerMessages(), nullptr, backupFolder_};
}

radio::SystemSettingsPart* CSystemConfigMultiPage::SettingsPart() {
    return radioSide_.get();
}

radio::SystemDeviceRead* CSystemConfigMultiPage::DeviceRead() {
    return radioSide_.get();
}

void CSystemConfigMultiPage::ShowModelFromAnyThread() {
    if (jobs_.IsWorkerThread())
        jobs_.PostToWindow([this] { ShowModel(); });
    else
        ShowModel();
}

CSystemConfigPageBase* CSystemConfigMultiPage::ShownPage() const {
    return pages_[static_cast<size_t>(tab_.CurrentFamily())];
}

void CSystemConfigMultiPage::ShowModel() {
    const int family = tab_.CurrentFamily();
    if (ShownIndex() != family)
        ShowSubWindow(family);
    ui_->familyList->setCurrentIndex(family);
    // All four pages are refreshed, not only the one shown, so a later switch shows current
    // values.
    for (CSystemConfigPageBase* page : pages_)
        page->RefreshControls();
}

// The job is captured by value, so it outlives the caller's std::function. The context is built on
// the worker when the job starts, and the finishing callback ignores the result code and redraws
// the tab.
bool CSystemConfigMultiPage::RunJob(const QString& name,
                                    std::function<int(SystemConfigContext&)> job, bool runsToEnd) {
    return jobs_.Run(
        name,
        [this, job] {
            SystemConfigContext context = WorkerContext();
            return job(context);
        },
        [this](int) { ShowModel(); }, JobOptions::RunsToEnd(runsToEnd));
}

void CSystemConfigMultiPage::OnRead() {
    RunJob(QStringLiteral("System Config read"),
           [this](SystemConfigContext& c) { return sysconfig::ReadTab(c, tab_); });
}

void CSystemConfigMultiPage::OnWrite() {
    // A write cut short would leave the device half set up: closing lets it end.
    RunJob(
        QStringLiteral("System Config write"),
        [this](SystemConfigContext& c) { return sysconfig::WriteTab(c, tab_); }, true);
}

// Cancel puts the shown page's values back from the device record and needs no job.
void CSystemConfigMultiPage::OnCancel() {
    sysconfig::ResetValues(tab_.Shown(), device_, &windowMessages_);
    ShowModel();
}

// This is called only on the worker, so the redraw is always posted rather than run directly.
int CSystemConfigMultiPage::ReadDevice() {
    SystemConfigContext context = WorkerContext();
    const int result = sysconfig::ReadTab(context, tab_);
    jobs_.PostToWindow([this] { ShowModel(); });
    return result;
}

int CSystemConfigMultiPage::WriteDevice() {
    SystemConfigContext context = WorkerContext();
    // Unlike Read, a copy writes only the shown family's page.
    const int result = sysconfig::CopyConfigWrite(context, tab_.Shown());
    jobs_.PostToWindow([this] { ShowModel(); });
    return result;
}

void CSystemConfigMultiPage::SetStatusText(const std::string& text) {
    status_->SetStatus(text);
}

void CSystemConfigMultiPage::SetRestricted(bool restricted) {
    restricted_ = restricted;
    tab_.SetRestricted(restricted);
    for (CSystemConfigPageBase* page : pages_)
        page->SetRestricted(restricted);
}

// There is no prompt while a job runs or when nothing is edited. Yes starts the write job and
// keeps the user on the page while it runs. No discards the edits without messages and lets the
// user go. Cancel, or a closed box, keeps the user on the page.
bool CSystemConfigMultiPage::MayLeaveShownPage() {
    SystemConfigModel& page = tab_.Shown();
    if (jobs_.IsBusy() || !page.IsEdited(device_))
        return true;
    switch (windowMessages_.Show(sysconfig::kUnwrittenEdits, windowMessages_.Caption(),
                                 MessageBoxes::Buttons::YesNoCancel, MessageBoxes::Icon::Warning)) {
        case MessageBoxes::Answer::Yes:
            OnWrite();
            return false;
        case MessageBoxes::Answer::No:
            sysconfig::ResetValues(page, device_, nullptr);
            ShowModel();
            return true;
        default:
            return false;
    }
}

bool CSystemConfigMultiPage::SelectFamilyPage(int familyIndex) {
    // An index outside 0 to 3, or a running job, refuses the switch without asking anything.
    if (familyIndex < 0 || familyIndex > 3 || jobs_.IsBusy())
        return false;
    device_.SetFamilyIndex(tab_.CurrentFamily());
    if (!MayLeaveShownPage()) {
        // The user's choice has already moved the combo, so it is put back to the family still
        // shown.
        ui_->familyList->setCurrentIndex(tab_.CurrentFamily());
        return false;
    }
    tab_.SelectFamilyPage(familyIndex, device_);
    tab_.Shown().ShowValues(device_);
    ShowModel();
    return true;
}

// Activating the tab always redraws it, but it skips ActivateTab while a job owns the model.
bool CSystemConfigMultiPage::OnSetActive() {
    sheet_buttons::ConfigTabActivated(Buttons());
    if (!jobs_.IsBusy())
        sysconfig::ActivateTab(tab_, device_);
    ShowModel();
    return true;
}

bool CSystemConfigMultiPage::OnKillActive() {
    if (!MayLeaveShownPage())
        return false;
    sheet_buttons::ConfigTabLeft(Buttons());
    return true;
}

// These keys are swallowed so that they never reach CMyPropertyPage's handler; every other key
// does.
void CSystemConfigMultiPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();  // swallowed on this tab
            return;
        default:
            CMyPropertyPage::keyPressEvent(event);
    }
}

}  // namespace kestrune
