/*
 * Runs the calibration program. It builds the main frame, a property sheet with one page per
 * calibration model, and the services those pages share, then wires the sheet's buttons and the
 * frame's menu and close signals to device work. All device work goes through worker_, a JobRunner
 * that runs a named job and then a completion callback, and handlers wait for it to be idle before
 * they start work that must not overlap. InitInstance must run before any other method, because
 * the other methods use the objects it creates. exited_ ties the Exit command to the frame's
 * Closing signal so that the link is ended only once.
 */
#include "iocal/CKestruneIoCalApp.h"

#include <chrono>

#include "calibration/Certificate.h"
#include "calibration/ComDiagModel.h"
#include "calibration/CommProfile.h"
#include "iocal/CMainFrame.h"
#include "iocal/CMyPropertySheet.h"
#include "iocal/CalPages.h"
#include "iocal/CalibrationRecordDlg.h"
#include "iocal/Dialogs.h"
#include "iocal/ValueDialogs.h"
#include "link/transport/Clock.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitIoCalResources() {
    Q_INIT_RESOURCE(iocal);
}

namespace kestrune::iocal {

// When the caller passes no boxes, messages go to screenBoxes_, whose parent becomes the frame
// once InitInstance has made it.
CKestruneIoCalApp::CKestruneIoCalApp(Profile& profile, MessageBoxes* boxes, Clock& clock,
                                     QObject* parent)
    : QObject(parent),
      profile_(profile),
      clock_(clock),
      boxes_(boxes ? *boxes : screenBoxes_),
      device_(clock) {
    InitIoCalResources();
    boxes_.SetCaption("KestruneIoCal");
    inventory_ = std::make_unique<SystemPortInventory>(&profile_);
    discovery_ = std::make_unique<PortDiscovery>(*inventory_);
}

// Waits for any running job first, so no job that captured this object is still running when its
// members are destroyed.
CKestruneIoCalApp::~CKestruneIoCalApp() {
    if (worker_)
        worker_->WaitIdle();
    if (frame_ && frame_->isVisible())
        frame_->close();
}

bool CKestruneIoCalApp::InitInstance(const std::string& commandLine) {
    developmentMode_ = DevelopmentMode(profile_);
    ApplyCommandLine(commandLine, profile_);

    frame_ = std::make_unique<CMainFrame>(profile_);
    screenBoxes_.SetParent(frame_.get());
    sheet_ = new CMyPropertySheet;
    worker_ = std::make_unique<JobRunner>(*sheet_, boxes_);
    sheet_->WaitFor(*worker_);
    // The status asks the link for the port name each time, so it follows changes to the settings.
    status_ = std::make_unique<CalStatus>(worker_->WorkerStatus(), worker_->WorkerMessages(),
                                          [this] { return device_.Link().GetSettings().portName; });
    auto lister = [this] {
        std::vector<std::string> names;
        discovery_->ListPortNames(names);
        return names;
    };
    connection_ = std::make_unique<CWioConnection>(device_, profile_, *status_, lister, clock_);
    dialogs_ = std::make_unique<QtValueDialogs>(*worker_, device_, *status_, frame_.get());
    log_ =
        std::make_unique<CalibrationLog>(CalibrationLog::DefaultFolder(), LoadTolerance(profile_));
    ai_ = std::make_unique<CAiCalModel>(device_, *status_, *dialogs_, log_.get());
    ao_ = std::make_unique<CAoCalModel>(device_, *status_, *dialogs_, log_.get());
    rtd_ = std::make_unique<CRtdCalModel>(device_, *status_, *dialogs_, log_.get());
    sheet_->AddPage(new CAiCalPage(*ai_, *worker_));
    sheet_->AddPage(new CAoCalPage(*ao_, *worker_));
    sheet_->AddPage(new CRtdCalPage(*rtd_, *worker_));
    // Only in development mode does the sheet get a fourth page, for mb_.
    if (developmentMode_) {
        mb_ = std::make_unique<CMbTestModel>(device_, *status_);
        sheet_->AddPage(new CMbTestPage(*mb_, *worker_));
    }
    for (int i = 0; i < sheet_->PageCount(); ++i)
        sheet_->Page(i)->SetRecordOpener([this] { OpenCalibrationRecord(); });

    connect(sheet_->ConnectButton(), &QPushButton::clicked, this, [this] { Connect(); });
    connect(sheet_->ExitButton(), &QPushButton::clicked, this, [this] { Exit(); });
    connect(sheet_->HelpButton(), &QPushButton::clicked, this, [this] {
        if (CMyPropertyPage* page = sheet_->CurrentPage())
            ShowHelp(page->HelpContext());
    });
    // While device work runs, the commands that start other work wait.
    connect(worker_.get(), &JobRunner::BusyChanged, this, [this](bool busy) {
        sheet_->ConnectButton()->setEnabled(!busy);
        sheet_->ExitButton()->setEnabled(!busy);
    });
    connect(frame_.get(), &CMainFrame::CommunicationRequested, this, [this] { Communication(); });
    connect(frame_.get(), &CMainFrame::HelpTopicsRequested, this,
            [this] { ShowHelp(kHelpContents); });
    connect(frame_.get(), &CMainFrame::AboutRequested, this, [this] {
        CAboutDlg about(frame_.get());
        about.exec();
    });
    // Closing runs while the frame still exists, so the link can still be ended. Closed then shuts
    // the help and record windows and emits Quit.
    connect(frame_.get(), &CMainFrame::Closing, this, [this] { BreakOnTheWayOut(); });
    connect(frame_.get(), &CMainFrame::Closed, this, [this] {
        if (help_)
            help_->close();
        if (recordDlg_)
            recordDlg_->close();
        emit Quit();
    });

    frame_->SetSheet(sheet_);
    frame_->show();
    return Connect();
}

bool CKestruneIoCalApp::Connect() {
    return worker_->Run(
        QStringLiteral("Connect"), [this] { return static_cast<int>(connection_->Connect()); },
        [this](int result) {
            // Only codes for which ActivatesPage holds turn the current page on; for any other
            // code the page stays inactive and only ConnectFinished reports the code.
            const auto code = static_cast<ConnectCode>(result);
            if (CWioConnection::ActivatesPage(code)) {
                // Codes 5 and 6 have no text of their own: the link is up.
                if (code != ConnectCode::Connected)
                    status_->ShowConnected();
                if (CMyPropertyPage* page = sheet_->CurrentPage())
                    page->Activate();
            }
            emit ConnectFinished(result);
        });
}

void CKestruneIoCalApp::Exit() {
    // Running work is allowed to finish before the connection's exit runs as a job. exited_ is set
    // before the frame closes, so the Closing handler does not also run its close job.
    worker_->WaitIdle();
    worker_->Run(
        QStringLiteral("Exit"),
        [this] {
            connection_->Exit();
            return 0;
        },
        [this](int) {
            exited_ = true;
            frame_->close();
        });
}

void CKestruneIoCalApp::BreakOnTheWayOut() {
    worker_->WaitIdle();
    // After Exit, or on a second close, nothing more is done.
    if (exited_)
        return;
    exited_ = true;
    if (CMyPropertyPage* page = sheet_->CurrentPage())
        page->Deactivate();
    // The break ends a pass-through left open; without a port there is nothing to end.
    worker_->Run(QStringLiteral("Break"), [this] {
        connection_->Close();
        return 0;
    });
    // The handler returns only once the close job has finished.
    worker_->WaitIdle();
}

void CKestruneIoCalApp::Communication() {
    // Ignored while a job runs, so the port is not closed under it.
    if (worker_->IsBusy())
        return;
    if (CMyPropertyPage* page = sheet_->CurrentPage())
        page->Deactivate();
    // The link is closed, and the code waits for that, before the port list is read and the dialog
    // is built. Only an accepted dialog reconnects, so a cancelled one leaves the link closed.
    worker_->Run(QStringLiteral("Close"), [this] {
        connection_->Close();
        return 0;
    });
    worker_->WaitIdle();
    std::vector<std::string> ports;
    discovery_->ListPortNames(ports);
    CComDiagModel model(profile_, device_, ports);
    if (model.OpeningMessage())
        status_->Message(*model.OpeningMessage());
    CComDiagDlg dialog(model, frame_.get());
    if (dialog.exec() == QDialog::Accepted)
        Connect();
}

void CKestruneIoCalApp::OpenCalibrationRecord() {
    worker_->WaitIdle();  // a calibration being recorded is in the certificate
    const auto now = std::chrono::system_clock::now();
    const std::vector<SCalibrationEntry>& session = log_->Session();
    const std::string html = CertificateHtml(session, now);
    std::string problem;
    // A certificate is written only when the session holds entries that are not yet certified.
    // With 3 entries already in certificate_, opening the record again reuses that file, while a
    // fourth entry makes a new one. A failed write keeps the previous file in certificate_ but
    // shows none, because problem is set.
    if (session.empty()) {
        problem =
            "No calibration has been made in this run of the program, so there is no "
            "certificate to save.";
    } else if (session.size() != certified_) {
        const std::filesystem::path file = NewCertificateFile(log_->Folder(), now);
        if (WriteCertificatePdf(html, file, problem)) {
            certificate_ = file;
            certified_ = session.size();
        } else {
            problem = "The certificate could not be saved: " + problem;
        }
    }
    if (!recordDlg_)
        recordDlg_ = std::make_unique<CCalibrationRecordDlg>(frame_.get());
    recordDlg_->Show(log_->Locate(), html, problem.empty() ? certificate_ : std::nullopt, problem);
}

void CKestruneIoCalApp::ShowHelp(int context) {
    // The help window is made on first use and kept; later calls only change the topic.
    if (!help_)
        help_ = std::make_unique<HelpWindow>(HelpBook{tr("KestruneIoCal Help"),
                                                      QStringLiteral(":/iocal/help/topic%1.html"),
                                                      {kHelpContents, 1851, 1852, 1853},
                                                      kHelpContents});
    help_->ShowTopic(context);
}

}  // namespace kestrune::iocal
