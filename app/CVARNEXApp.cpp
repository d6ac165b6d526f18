#include "app/CVARNEXApp.h"

#include <QDir>
#include <QLayout>
#include <QStandardPaths>

#include "app/CAboutDlg.h"
#include "app/CConnect.h"
#include "app/CMainFrame.h"
#include "app/CMyPropertySheet.h"
#include "app/CPassword.h"
#include "app/HelpWindow.h"
#include "app/QtMessageBoxes.h"
#include "app/Resources.h"
#include "link/transport/Clock.h"
#include "profile/QtProfile.h"

namespace kestrune {

namespace {

CVARNEXApp* g_instance = nullptr;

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

// The pages the connection search tells, found on the main sheet.
class CVARNEXApp::SheetConnectionPages : public ConnectionPages {
public:
    explicit SheetConnectionPages(CVARNEXApp& app) : app_(app) {}
    bool IsConsoleActive() override {
        CMyPropertySheet* sheet = app_.GetMainSheet();
        return sheet && sheet->IsPcPortActive();
    }
    void EnterBackgroundLogMode() override {
        if (ConsoleHooks* console = Console())
            console->EnterBackgroundLogMode();
    }
    void RestoreLogSettings() override {
        if (ConsoleHooks* console = Console())
            console->RestoreLogSettings();
    }
    void ReadDevice() override {
        CMyPropertySheet* sheet = app_.GetMainSheet();
        if (SystemConfigHooks* system = sheet ? sheet->GetSystemConfigPage() : nullptr)
            system->ReadDevice();
    }
    void FillPortCombo(const std::string& current) override {
        if (ConsoleHooks* console = Console())
            console->FillPortCombo(current);
    }

private:
    ConsoleHooks* Console() {
        CMyPropertySheet* sheet = app_.GetMainSheet();
        return sheet ? sheet->GetPcPortPage() : nullptr;
    }
    CVARNEXApp& app_;
};

CVARNEXApp::CVARNEXApp(AppOptions options) : options_(std::move(options)) {
    InitResources();
    g_instance = this;
    if (options_.profile) {
        profile_ = options_.profile;
    } else {
        ownProfile_ = std::make_unique<QtProfile>();
        profile_ = ownProfile_.get();
    }
    if (options_.messages) {
        messages_ = options_.messages;
    } else {
        ownMessages_ = std::make_unique<QtMessageBoxes>();
        messages_ = ownMessages_.get();
    }
    status_ = std::make_unique<SheetStatusLine>(*this);
    connectionPages_ = std::make_unique<SheetConnectionPages>(*this);

    const std::filesystem::path defaultFolder =
        options_.passwordDirectory.empty() ? ConfigurationFolder() : options_.passwordDirectory;
    passwordSettings_ = ChoosePasswordSettings(*profile_, defaultFolder, options_.environment);
    passwords_ =
        std::make_unique<PasswordTable>(passwordSettings_.directory, passwordSettings_.scrambleText,
                                        passwordSettings_.initialAdminPassword, *messages_);
    PasswordDialog* dialog = options_.passwordDialog;
    if (!dialog) {
        ownPasswordDialog_ = std::make_unique<QtPasswordDialog>();
        dialog = ownPasswordDialog_.get();
    }
    levels_ = std::make_unique<AccessLevelSwitch>(*passwords_, *dialog, *messages_, passwordFlag_);
}

CVARNEXApp::~CVARNEXApp() {
    // The main window (and with it the sheet and its pages) goes first, then the device
    // record, which closes the port.
    mainFrame_.reset();
    connection_.reset();
    device_.reset();
    ownHelp_.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

CVARNEXApp* CVARNEXApp::Instance() {
    return g_instance;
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
    for (const std::string& problem : passwordSettings_.problems)
        messages_->Tell("The password table setting is not used: " + problem);

    device_ = std::make_unique<CISMDevice>(
        DeviceServices{SystemClock::Instance(), *profile_, *status_, *messages_, options_.opener});
    connection_ =
        std::make_unique<ConnectionManager>(*device_, connectionPages_.get(), options_.portLister);

    // The sheet object exists now; its window and pages are built behind "please wait".
    auto* sheet = new CMyPropertySheet(*this, options_.pages);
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

    mainFrame_->show();
    mainFrame_->StartConnectTimer([this] { Connect(); });
    return true;
}

bool CVARNEXApp::Connect() {
    if (connecting_ || !connection_)
        return false;
    connecting_ = true;
    const bool connected = connection_->Connect();
    connecting_ = false;
    emit ConnectFinished(connected);
    return connected;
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
            ownHelp_ = std::make_unique<HelpWindow>();
        help = ownHelp_.get();
    }
    help->ShowTopic(topic);
}

}  // namespace kestrune
