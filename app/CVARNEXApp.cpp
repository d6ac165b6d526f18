#include "app/CVARNEXApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QStandardPaths>

#include "app/CAboutDlg.h"
#include "app/CConnect.h"
#include "app/CMainFrame.h"
#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CPassword.h"
#include "app/LockedProfile.h"
#include "app/Resources.h"
#include "app/WindowSheetHooks.h"
#include "link/transport/Clock.h"
#include "profile/QtProfile.h"
#include "shell/HelpWindow.h"
#include "shell/QtMessageBoxes.h"

namespace kestrune {

namespace {

// The folder the utility's settings file lives in: the password table's default home.
std::filesystem::path ConfigurationFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(QDir(base).filePath(QtProfile::kOrganization).toStdString());
}

}  // namespace

// The core's status line on the main sheet's status control.
class CVARNEXApp::SheetStatusLine : public StatusLine {
public:
    explicit SheetStatusLine(CVARNEXApp& app) : app_(app) {}
    void SetStatus(const std::string& text) override {
        if (CMyPropertySheet* sheet = app_.GetMainSheet())
            sheet->SetStatus(QString::fromStdString(text));
    }

private:
    CVARNEXApp& app_;
};

// The window's message boxes, which while the program closes are not shown but kept (OK boxes)
// or answered with the choice that goes on least (questions): the closing must not wait for a
// user. What was kept is said at the end.
class CVARNEXApp::HeldMessages final : public MessageBoxes {
public:
    explicit HeldMessages(MessageBoxes& shown) : shown_(shown) { SetCaption(shown.Caption()); }
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        if (!holding_)
            return shown_.Show(text, caption, buttons, icon);
        switch (buttons) {
            case Buttons::Ok:
                held_.push_back(text);
                return Answer::Ok;
            case Buttons::YesNo:
                return Answer::No;
            case Buttons::YesNoCancel:
                break;
        }
        return Answer::Cancel;
    }
    void Hold() { holding_ = true; }
    std::vector<std::string> TakeHeld() {
        std::vector<std::string> texts;
        texts.swap(held_);
        return texts;
    }
    MessageBoxes& Shown() { return shown_; }

private:
    MessageBoxes& shown_;
    bool holding_ = false;
    std::vector<std::string> held_;
};

CVARNEXApp::CVARNEXApp(AppOptions options) : options_(std::move(options)) {
    InitResources();
    Profile* store = options_.profile;
    if (!store) {
        ownProfile_ = std::make_unique<QtProfile>();
        store = ownProfile_.get();
    }
    // The worker writes the port it found while the window may read its own values.
    lockedProfile_ = std::make_unique<LockedProfile>(*store);
    profile_ = lockedProfile_.get();
    MessageBoxes* shown = options_.messages;
    if (!shown) {
        ownMessages_ = std::make_unique<QtMessageBoxes>();
        shown = ownMessages_.get();
    }
    heldMessages_ = std::make_unique<HeldMessages>(*shown);
    messages_ = heldMessages_.get();
    status_ = std::make_unique<SheetStatusLine>(*this);
    jobs_ = std::make_unique<JobRunner>(*status_, *messages_);
    sheetHooks_ = std::make_unique<WindowSheetHooks>(*jobs_, [this] { return GetMainSheet(); });

    const std::filesystem::path defaultFolder =
        options_.passwordDirectory.empty() ? ConfigurationFolder() : options_.passwordDirectory;
    passwordSettings_ = ChoosePasswordSettings(*profile_, defaultFolder, options_.environment,
                                               options_.passwordBuild);
    passwords_ = std::make_unique<PasswordTable>(
        passwordSettings_.directory, passwordSettings_.scrambleText,
        passwordSettings_.initialAdminPassword, *messages_, passwordSettings_.createIfMissing);
    PasswordDialog* dialog = options_.passwordDialog;
    if (!dialog) {
        ownPasswordDialog_ = std::make_unique<QtPasswordDialog>();
        dialog = ownPasswordDialog_.get();
    }
    levels_ = std::make_unique<AccessLevelSwitch>(*passwords_, *dialog, *messages_, passwordFlag_);
}

void CVARNEXApp::AnswerBoxesUnattended(std::function<void(const std::string&)> log) {
    if (auto* boxes = dynamic_cast<QtMessageBoxes*>(ownMessages_.get()))
        boxes->AnswerUnattended(std::move(log));
}

CVARNEXApp::~CVARNEXApp() {
    // The worker lets go of the device first (Shutdown has stopped it when the window closed);
    // then the main window (and with it the sheet and its pages) goes, then the runner, then
    // the device record, which closes the port.
    jobs_->Stop();
    mainFrame_.reset();
    jobs_.reset();
    connection_.reset();
    device_.reset();
    ownHelp_.reset();
}

CMyPropertySheet* CVARNEXApp::GetMainSheet() const {
    return sheet_.data();
}

bool CVARNEXApp::InitInstance() {
    mainFrame_ = std::make_unique<CMainFrame>(*profile_);
    if (ownMessages_)
        static_cast<QtMessageBoxes*>(ownMessages_.get())->SetParent(mainFrame_.get());
    if (ownPasswordDialog_)
        static_cast<QtPasswordDialog*>(ownPasswordDialog_.get())->SetParent(mainFrame_.get());
    if (const auto* own = dynamic_cast<const QtProfile*>(ownProfile_.get());
        own && !own->Problem().empty())
        messages_->Tell(own->Problem());
    for (const std::string& problem : passwordSettings_.problems)
        messages_->Tell("The password table setting is not used: " + problem);

    // The device reports through the job runner, which passes straight through on the
    // window's thread and queues from the worker.
    device_ = std::make_unique<CISMDevice>(
        DeviceServices{SystemClock::Instance(), *profile_, jobs_->WorkerStatus(),
                       jobs_->WorkerMessages(), options_.opener});
    // The port is the job runner's: only device work on it reaches the line.
    jobs_->AttachLine(device_->GetPort());
    connection_ =
        std::make_unique<ConnectionManager>(*device_, sheetHooks_.get(), options_.portLister);

    // The sheet object exists now; its window and pages are built behind "please wait".
    auto* sheet =
        new CMyPropertySheet(SheetServices{*device_, *jobs_, *messages_, *profile_, *levels_,
                                           *sheetHooks_, *this, options_.portLister},
                             options_.pages);
    sheet->setParent(mainFrame_->SheetArea());
    sheet_ = sheet;
    {
        CConnect wait(*sheet, *mainFrame_, *profile_);
        wait.exec();
    }
    // Closed early (Escape): build the sheet all the same.
    sheet->Create(mainFrame_->SheetArea());
    mainFrame_->SheetArea()->layout()->addWidget(sheet);
    sheet->show();
    mainFrame_->FitToSheet();
    if (!mainFrame_->PlacementNote().empty())
        messages_->Tell(mainFrame_->PlacementNote());

    connect(mainFrame_.get(), &CMainFrame::HelpTopicsRequested, this,
            [this] { ShowHelp(kHelpContentsTopic); });
    connect(mainFrame_.get(), &CMainFrame::AboutRequested, this, [this] {
        CAboutDlg about(mainFrame_.get());
        about.exec();
    });
    connect(mainFrame_.get(), &CMainFrame::ContextHelpRequested, this, [this](QWidget* from) {
        if (sheet_)
            sheet_->HelpRequest(from);
    });

    mainFrame_->SetCloseGuard([this] { return RequestClose(); });
    connect(mainFrame_.get(), &CMainFrame::Closed, this, &CVARNEXApp::Shutdown);

    mainFrame_->show();
    // Now that the window has its frame, place it again so that the frame is not counted
    // twice.
    if (mainFrame_->frameGeometry().size() != mainFrame_->geometry().size())
        mainFrame_->ApplyPlacement();
    mainFrame_->StartConnectTimer([this] { Connect(); });
    return true;
}

bool CVARNEXApp::Connect() {
    if (connecting_ || !connection_ || shutDown_ || closing_)
        return false;
    const bool started = jobs_->Run(
        QString::fromLatin1(kConnectJob), [this] { return connection_->Connect() ? 1 : 0; },
        [this](int connected) {
            connecting_ = false;
            // A search the user stopped says so; where it ended (the port it had reached) is
            // the line's state now.
            if (jobs_->IsCancelled() && !closing_ && device_) {
                MSP_Comm& port = device_->GetPort();
                status_->SetStatus(connected == 1
                                       ? ConnectedText(port.GetPortName(), port.GetBaudRate()) +
                                             kReadStoppedText
                                       : std::string(kSearchStoppedText));
            }
            if (sheet_)
                sheet_->UpdateConnectButton();
            emit ConnectFinished(connected == 1);
        });
    connecting_ = started;
    if (sheet_)
        sheet_->UpdateConnectButton();
    return started;
}

void CVARNEXApp::StopConnect() {
    if (!connecting_ || jobs_->CurrentJob() != QLatin1String(kConnectJob))
        return;
    jobs_->Cancel();
    if (sheet_)
        sheet_->UpdateConnectButton();
}

bool CVARNEXApp::RequestClose() {
    if (closeReady_ || shutDown_)
        return true;
    if (closing_)
        return false;  // already putting the device back
    bool owesWork = false;
    if (sheet_)
        for (int i = 0; i < sheet_->PageCount() && !owesWork; ++i)
            owesWork = static_cast<bool>(sheet_->Page(i)->ClosingWork());
    if (!jobs_->IsBusy() && !owesWork)
        return true;

    const QString question = jobs_->StopQuestion();
    if (jobs_->IsBusy() && !question.isEmpty()) {
        if (messages_->Show(question.toStdString(), messages_->Caption(),
                            MessageBoxes::Buttons::YesNo,
                            MessageBoxes::Icon::Question) != MessageBoxes::Answer::Yes)
            return false;
        // The device stays in its boot loader, as the user chose: nothing is to be put back.
        // (A load that ended while the question was open has its closing work done as usual.)
        loadStopped_ = jobs_->IsBusy();
    }
    closing_ = true;
    connecting_ = false;
    jobs_->HoldUnsaid(true);
    heldMessages_->Hold();
    if (sheet_) {
        sheet_->SetStatus(QString::fromLatin1(kStoppingText));
        sheet_->setEnabled(false);
    }
    jobs_->ClearBackground();
    jobs_->CancelUnlessRunsToEnd();
    connect(jobs_.get(), &JobRunner::BusyChanged, this, [this](bool busy) {
        if (!busy)
            ContinueClose();
    });
    StartBound(kRestoreBoundMs);
    ContinueClose();
    return false;
}

void CVARNEXApp::StartBound(int ms) {
    // Each piece of work gets its bound; then it is stopped hard, then it is given up.
    if (!bound_) {
        bound_ = new QTimer(this);
        bound_->setSingleShot(true);
    }
    bound_->disconnect();
    connect(bound_, &QTimer::timeout, this, [this] {
        jobs_->HardCancel();
        bound_->disconnect();
        connect(bound_, &QTimer::timeout, this, [this] { emit CloseTimedOut(); });
        bound_->start(kHardStopBoundMs);
    });
    bound_->start(ms);
}

void CVARNEXApp::ContinueClose() {
    if (!closing_ || closeReady_ || jobs_->IsBusy())
        return;
    // The pages' closing work, one job after the other (none after a firmware load the user
    // stopped: its device is left in its boot loader).
    while (!loadStopped_ && sheet_ && nextClosingPage_ < sheet_->PageCount()) {
        CMyPropertyPage* page = sheet_->Page(nextClosingPage_++);
        if (std::function<int()> work = page->ClosingWork()) {
            if (jobs_->Run(QStringLiteral("Closing ") + page->Caption(), std::move(work), {},
                           JobOptions::RunsToEnd())) {
                StartBound(kClosingWorkBoundMs);
                return;
            }
        }
    }
    if (bound_)
        bound_->stop();
    std::vector<std::string> unsaid = heldMessages_->TakeHeld();
    for (const QString& text : jobs_->TakeUnsaid())
        unsaid.push_back(text.toStdString());
    if (!unsaid.empty()) {
        std::string said = kLeftChangedText;
        said += "\n";
        for (const std::string& text : unsaid)
            said += "\n" + text;
        heldMessages_->Shown().Tell(said);
    }
    closeReady_ = true;
    if (mainFrame_)
        mainFrame_->close();
}

void CVARNEXApp::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    // Nothing runs on the line any more (RequestClose saw to that); the owner stops, and only
    // then may this thread close the port.
    if (jobs_->Stop() && device_)
        device_->GetPort().Close();
    connecting_ = false;
    if (ownHelp_)
        ownHelp_->close();
    // The main window ends the program, whatever other windows are open.
    QCoreApplication::quit();
}

bool CVARNEXApp::TryPort(const std::string& name) {
    return connection_ && connection_->TryPort(name);
}

void CVARNEXApp::ShowConnected() {
    if (connection_)
        connection_->ShowConnected();
}

void CVARNEXApp::ShowNotDetected() {
    if (connection_)
        connection_->ShowNotDetected();
}

void CVARNEXApp::ShowHelp(int topic) {
    HelpViewer* help = options_.help;
    if (!help) {
        if (!ownHelp_)
            ownHelp_ = std::make_unique<HelpWindow>(UtilityHelpBook());
        help = ownHelp_.get();
    }
    help->ShowTopic(topic);
}

}  // namespace kestrune
