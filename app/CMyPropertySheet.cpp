/*
 * Holds the main sheet: tabs of pages built by the page factory, plus shared buttons, a status
 * line, and the access-level and copy-config lists. Create does all the building once: it parents
 * the sheet, sets up the form and pages, wires the buttons to the services' commands and job
 * runner, and activates every page. Job-runner state keeps the copy, level and connect controls
 * from starting a second device sequence. Pages are found by the hook interfaces they implement.
 */
#include "app/CMyPropertySheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "app/CMyPropertyPage.h"
#include "app/ControlIds.h"
#include "app/HelpTopics.h"
#include "app/pages/Binder.h"
#include "shell/JobRunner.h"
#include "shell/PageTabs.h"
#include "ui_PropertySheet.h"

namespace kestrune {

namespace {

// These are combo box indexes taken from the enums' values, so each list's order must match its
// enum; OnCopyConfig also casts the index back.
constexpr int kLevelRestricted = static_cast<int>(AccessLevel::Restricted);
constexpr int kChoiceRadio = static_cast<int>(CopyConfigChoice::RadioConfig);

}  // namespace

CMyPropertySheet::CMyPropertySheet(SheetServices services, SheetPageFactory pages)
    : services_(std::move(services)), pageFactory_(std::move(pages)), toolTips_(this) {
    // The sheet stays hidden until Create; before then ui_ is null, which the accessors below
    // check.
    hide();
}

CMyPropertySheet::~CMyPropertySheet() = default;

template <class Hooks>
Hooks* CMyPropertySheet::FindPage() const {
    for (CMyPropertyPage* page : pages_)
        if (auto* hooks = dynamic_cast<Hooks*>(page))
            return hooks;
    return nullptr;
}

SystemConfigHooks* CMyPropertySheet::GetSystemConfigPage() const {
    return FindPage<SystemConfigHooks>();
}

RadioConfigHooks* CMyPropertySheet::GetRadioConfigPage() const {
    return FindPage<RadioConfigHooks>();
}

ConsoleHooks* CMyPropertySheet::GetPcPortPage() const {
    return FindPage<ConsoleHooks>();
}

void CMyPropertySheet::Create(QWidget* parent) {
    // A second call does nothing, so pages are built and connected only once.
    if (created_)
        return;
    setParent(parent);
    ui_ = std::make_unique<Ui::PropertySheet>();
    ui_->setupUi(this);
    ui_->levelList->setCurrentIndex(kLevelRestricted);
    ui_->configList->setCurrentIndex(kChoiceRadio);

    // Without a factory the sheet has no tabs, and every index lookup then yields null.
    pages_ = pageFactory_ ? pageFactory_(services_) : std::vector<CMyPropertyPage*>{};
    for (CMyPropertyPage* page : pages_) {
        ui_->tabs->addTab(page, page->Caption());
        // Pages see the sheet as their SheetButtons, so they can show or enable the shared copy
        // and connect buttons.
        page->SetSheetButtons(this);
        connect(page, &CMyPropertyPage::HelpTopicRequested, this,
                [this](int topic) { services_.commands.ShowHelp(topic); });
    }
    // Pages start at the Restricted level, matching the level list set above, before any page is
    // activated.
    HandToPages(AccessLevel::Restricted);
    AddToolTips();

    connect(ui_->exitButton, &QPushButton::clicked, this, [this] {
        if (QWidget* frame = window())
            frame->close();
    });
    // Connect starts the search for the device; while it runs the same button stops it.
    connect(ui_->connectButton, &QPushButton::clicked, this, [this] {
        if (services_.commands.IsConnecting())
            services_.commands.StopConnect();
        else
            services_.commands.Connect();
    });
    // This is connected after the initial index is set, so setting Restricted above does not run
    // OnLevelChanged.
    connect(ui_->levelList, &QComboBox::currentIndexChanged, this,
            &CMyPropertySheet::OnLevelChanged);
    connect(ui_->copyConfigButton, &QPushButton::clicked, this, &CMyPropertySheet::OnCopyConfig);
    connect(ui_->helpButton, &QPushButton::clicked, this, [this] { HelpRequest(ActivePage()); });
    // Two device sequences never share the port: while one runs, nothing starts another, and
    // the level (which the pages' records follow) stays as it is.
    busyControls_ = new Binder(this, this);
    // The extra condition ties Copy Config and its list to copyWanted_, which pages set through
    // EnableCopyConfig.
    busyControls_->DisableWhileBusy(services_.jobs,
                                    {ctl::kCopyConfigButton, ctl::kConfigChoiceList},
                                    [this] { return copyWanted_; });
    busyControls_->DisableWhileBusy(services_.jobs, {ctl::kLevelList});
    connect(&services_.jobs, &JobRunner::BusyChanged, this, [this] { UpdateConnectButton(); });
    UpdateConnectButton();
    // The first callback answers whether the page at index may be left, and a missing page never
    // blocks. The second callback activates the page being entered.
    tabs_ = new PageTabs(
        *ui_->tabs,
        [this](int index) {
            CMyPropertyPage* page = Page(index);
            return !page || page->OnKillActive();
        },
        [this](int index) {
            if (CMyPropertyPage* page = Page(index))
                page->OnSetActive();
        },
        this);
    tabs_->WaitFor(services_.jobs);

    // Every page is made the active one once, so each sets itself up, then the first is shown.
    for (int i = 0; i < PageCount(); ++i) {
        ui_->tabs->setCurrentIndex(i);
        pages_[static_cast<size_t>(i)]->OnSetActive();
    }
    if (PageCount() > 0) {
        ui_->tabs->setCurrentIndex(0);
        // With one page, the loop already activated it last, so it is not activated twice; with
        // more pages, page 0 is activated again now that it is shown.
        if (PageCount() > 1)
            pages_[0]->OnSetActive();
        tabs_->Start(0);
    }
    created_ = true;
}

void CMyPropertySheet::AddToolTips() {
    toolTips_.AddTool(ui_->helpButton, QStringLiteral("Help information"));
    toolTips_.AddTool(ui_->exitButton, QStringLiteral("Exit program"));
    toolTips_.AddTool(ui_->levelList, QStringLiteral("Selects the user access level"));
    toolTips_.AddTool(ui_->copyConfigButton,
                      QStringLiteral("Copy current configuration to the ISM device"));
    toolTips_.AddTool(ui_->configList, QStringLiteral("Selects the configuration to copy"));
}

QTabWidget* CMyPropertySheet::Tabs() const {
    return ui_ ? ui_->tabs : nullptr;
}

QWidget* CMyPropertySheet::Control(int controlId) const {
    // Only the sheet's own seven controls are searched, not those inside pages; the result is null
    // before Create or for an unknown id.
    if (!ui_)
        return nullptr;
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->helpButton), static_cast<QWidget*>(ui_->exitButton),
          static_cast<QWidget*>(ui_->connectButton), static_cast<QWidget*>(ui_->statusLine),
          static_cast<QWidget*>(ui_->levelList), static_cast<QWidget*>(ui_->copyConfigButton),
          static_cast<QWidget*>(ui_->configList)})
        if (ControlIdOf(control) == controlId)
            return control;
    return nullptr;
}

CMyPropertyPage* CMyPropertySheet::Page(int index) const {
    if (index < 0 || index >= PageCount())
        return nullptr;
    return pages_[static_cast<size_t>(index)];
}

CMyPropertyPage* CMyPropertySheet::ActivePage() const {
    return ui_ ? Page(ui_->tabs->currentIndex()) : nullptr;
}

void CMyPropertySheet::SetActivePage(int index) {
    if (ui_ && Page(index))
        ui_->tabs->setCurrentIndex(index);
}

bool CMyPropertySheet::IsPcPortActive() const {
    CMyPropertyPage* active = ActivePage();
    return active && dynamic_cast<ConsoleHooks*>(active) != nullptr;
}

void CMyPropertySheet::SetStatus(const QString& text) {
    if (!ui_)
        return;
    ui_->statusLine->setText(QStringLiteral("Status: ") + text);
    ui_->statusLine->setCursorPosition(0);
    // Painted at once, so that progress shows even where a page still works on the window's
    // thread.
    ui_->statusLine->repaint();
}

QString CMyPropertySheet::StatusText() const {
    return ui_ ? ui_->statusLine->text() : QString();
}

void CMyPropertySheet::ShowCopyConfig(bool show) {
    if (!ui_)
        return;
    ui_->copyConfigButton->setVisible(show);
    ui_->configList->setVisible(show);
}

void CMyPropertySheet::EnableCopyConfig(bool enable) {
    copyWanted_ = enable;
    if (busyControls_)
        busyControls_->UpdateEnabled();
}

void CMyPropertySheet::ShowConnectButton(bool show) {
    if (ui_)
        ui_->connectButton->setVisible(show);
}

void CMyPropertySheet::EnableConnectButton(bool enable) {
    connectWanted_ = enable;
    UpdateConnectButton();
}

void CMyPropertySheet::UpdateConnectButton() {
    if (!ui_)
        return;
    // Like every control that uses the line it waits while a job runs, except that during the
    // connection search it is the search's Stop (until the search has been asked to stop).
    const bool searching = services_.commands.IsConnecting();
    ui_->connectButton->setText(searching ? QStringLiteral("Stop") : QStringLiteral("Connect"));
    ui_->connectButton->setToolTip(searching ? QStringLiteral("Stop the search for the device")
                                             : QStringLiteral("Connect to device"));
    // Example: during a search whose Stop was already pressed, the job runner reports cancelled,
    // so Stop stays shown but disabled. Outside a search, Connect needs both an idle runner and
    // connectWanted_.
    ui_->connectButton->setEnabled(searching ? !services_.jobs.IsCancelled()
                                             : !services_.jobs.IsBusy() && connectWanted_);
}

void CMyPropertySheet::HelpRequest(QWidget* from) {
    // Walks from the widget up its parents to the first one with a control id. If that id has a
    // help topic, the topic is shown; otherwise the search stops there rather than trying outer
    // widgets.
    for (QWidget* w = from; w; w = w->parentWidget()) {
        const int id = ControlIdOf(w);
        if (id < 0)
            continue;
        if (std::optional<int> topic = HelpTopicForId(id)) {
            services_.commands.ShowHelp(*topic);
            return;
        }
        break;
    }
    // When no topic was found, the active page gives its own help, or the default topic is shown
    // when there is no page.
    if (CMyPropertyPage* page = ActivePage())
        page->OnHelp();
    else
        services_.commands.ShowHelp(kDefaultHelpTopic);
}

void CMyPropertySheet::HandToPages(AccessLevel level) {
    level_ = level;
    // Only pages implementing RestrictedLevelPage are told, and they learn just whether the level
    // is Restricted.
    for (CMyPropertyPage* page : pages_)
        if (auto* restricted = dynamic_cast<RestrictedLevelPage*>(page))
            restricted->SetRestricted(level == AccessLevel::Restricted);
}

void CMyPropertySheet::OnLevelChanged(int index) {
    AccessLevel level = services_.levels.Choose(index);
    // When the services answer Restricted for another choice, the list is set back to Restricted
    // with signals blocked, so this handler does not run again.
    if (level == AccessLevel::Restricted && index != kLevelRestricted) {
        const QSignalBlocker block(ui_->levelList);
        ui_->levelList->setCurrentIndex(kLevelRestricted);
    }
    HandToPages(level);
}

void CMyPropertySheet::OnCopyConfig() {
    // Both configuration pages must exist; otherwise the user is told and no job starts.
    if (!GetSystemConfigPage() || !GetRadioConfigPage()) {
        services_.messages.Tell(kCopyUnavailableText, MessageBoxes::Icon::Information);
        return;
    }
    // The choice is read when the button is pressed; the sequence runs as a job.
    const auto choice = static_cast<CopyConfigChoice>(ui_->configList->currentIndex());
    // References are captured rather than this. The pages are looked up again inside the job
    // through pagesForJobs, and the job returns kResultExchangeFailed if either page is missing
    // then.
    CISMDevice& device = services_.device;
    SheetHooks& pages = services_.pagesForJobs;
    JobRunner& jobs = services_.jobs;
    jobs.Run(
        QStringLiteral("Copy Config"),
        [&device, &pages, &jobs, choice] {
            SystemConfigHooks* system = pages.SystemConfig();
            RadioConfigHooks* radio = pages.RadioConfig();
            if (!system || !radio)
                return static_cast<int>(kResultExchangeFailed);
            return CopyConfig(device, *system, *radio, choice, jobs.WorkerMessages());
        },
        {}, JobOptions::RunsToEnd());
}

}  // namespace kestrune
