#include "app/pages/loaders/CFsloaderStep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "ui_FlashLoaderPage.h"

namespace kestrune {

namespace {

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Hands what the session shows to the page on the window's thread; outlives the page while a
// step still runs.
class PageBridge final : public FlashPageListener {
public:
    PageBridge(JobRunner& jobs, CFsloaderStep* page) : jobs_(jobs), page_(page) {}
    void OnPageChanged(const FlashPageView& view) override {
        QPointer<CFsloaderStep> page = page_;
        if (!jobs_.IsWorkerThread()) {
            if (page)
                page->Show(view);
            return;
        }
        jobs_.PostToWindow([page, view] {
            if (page)
                page->Show(view);
        });
    }

private:
    JobRunner& jobs_;
    QPointer<CFsloaderStep> page_;
};

constexpr const char* kLeaveJob = "Flash leave";

}  // namespace

CFsloaderStep::CFsloaderStep(CISMDevice& device, JobRunner& jobs, Profile& profile, QWidget* parent)
    : CMyPropertyPage(ctl::kFlashLoaderDialog, QStringLiteral("Flash Loader"), parent),
      device_(device),
      jobs_(jobs),
      profile_(profile) {
    auto* form = new QWidget(Content());
    Ui::FlashLoaderPage ui;
    ui.setupUi(form);
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    combo_ = ui.fileCombo;
    combo_->setMaxCount(static_cast<int>(FileHistory::kMaxEntries));
    modeList_ = ui.modeList;
    prompt_ = ui.promptLabel;
    bootLoader_ = ui.bootLoaderButton;
    start_ = ui.startButton;
    execute_ = ui.executeButton;
    abort_ = ui.abortButton;
    stepBoxes_[0] = ui.readStepBox;
    stepBoxes_[1] = ui.eraseStepBox;
    stepBoxes_[2] = ui.programStepBox;
    readStepLabel_ = ui.readStepLabel;
    eraseStepLabel_ = ui.eraseStepLabel;
    programStepLabel_ = ui.programStepLabel;
    bytesLabel_ = ui.bytesLabel;
    bytesValue_ = ui.bytesValue;
    progress_ = ui.progress;
    progress_->setRange(0, 100);
    statusList_ = ui.statusList;
    ui.removeButton->hide();

    session_ = std::make_shared<FlashLoaderSession>(device_, profile, jobs_.WorkerMessages());
    bridge_ = std::make_shared<PageBridge>(jobs_, this);
    session_->SetListener(bridge_.get());
    FillCombo();

    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!jobs_.IsBusy())
            session_->SelectFile(index);
    });
    connect(modeList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!jobs_.IsBusy())
            session_->SetMode(index);
    });
    connect(ui.browseButton, &QPushButton::clicked, this, [this] { Browse(); });
    connect(bootLoader_, &QAbstractButton::clicked, this, [this] {
        RunStep(QStringLiteral("Flash boot loader"),
                [](FlashLoaderSession& s) { return s.BootLoader(); });
    });
    connect(start_, &QAbstractButton::clicked, this, [this] {
        RunStep(
            QLatin1String(kDownloadJob), [](FlashLoaderSession& s) { return s.StartDownload(); },
            QString::fromLatin1(kStopFirmwareLoadQuestion));
    });
    connect(execute_, &QAbstractButton::clicked, this, [this] {
        RunStep(QStringLiteral("Flash start"),
                [](FlashLoaderSession& s) { return s.ExecuteFlash(); });
    });
    connect(abort_, &QAbstractButton::clicked, this, [this] {
        if (!jobs_.IsBusy()) {
            session_->Abort();
            return;
        }
        // During a load Abort stops it, once the technician has agreed to leave the device in
        // its boot loader; the load stops between blocks and says how to finish.
        if (!AbortStopsTheJob())
            return;
        MessageBoxes& messages = jobs_.WorkerMessages();
        if (messages.Show(kStopFirmwareLoadQuestion, messages.Caption(),
                          MessageBoxes::Buttons::YesNo,
                          MessageBoxes::Icon::Question) == MessageBoxes::Answer::Yes &&
            AbortStopsTheJob())
            jobs_.Cancel();
        UpdateAbort();
    });

    // Nothing starts other device work, or changes the file or mode, while a step runs; Abort
    // stays for the load itself.
    auto* binder = new Binder(form, this);
    binder->DisableWhileBusy(jobs_, {ctl::kFlashBootLoader, ctl::kFlashStart, ctl::kFlashExecute,
                                     ctl::kFlashFileCombo, ctl::kFlashBrowse, ctl::kFlashModeList});
    connect(&jobs_, &JobRunner::BusyChanged, this, [this] { UpdateAbort(); });
    UpdateAbort();
}

bool CFsloaderStep::AbortStopsTheJob() const {
    return jobs_.IsBusy() && jobs_.CurrentJob() == QLatin1String(kDownloadJob) &&
           !jobs_.IsCancelled();
}

void CFsloaderStep::UpdateAbort() {
    abort_->setEnabled(!jobs_.IsBusy() || AbortStopsTheJob());
}

CFsloaderStep::~CFsloaderStep() {
    session_->SetListener(nullptr);
    // A device the visit held was put back by the tab's closing work, a job that ran before the
    // program closed the port (or was left in its boot loader, as the user chose when a load
    // was stopped): the tab only keeps its file history now.
    session_->History().Save(profile_);
}

void CFsloaderStep::FillCombo() {
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const std::string& entry : session_->History().Entries())
        combo_->addItem(QString::fromStdString(entry));
    combo_->setCurrentIndex(session_->History().SelectedIndex());
}

void CFsloaderStep::ChooseFile(const QString& path) {
    session_->ChooseFile(path.toStdString());
    FillCombo();
}

void CFsloaderStep::Browse() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString::fromStdString(session_->History().Selected()),
        QStringLiteral("*.TXT (*.TXT *.txt);;*.S19 (*.S19 *.s19);;*.* (*)"), nullptr,
        QFileDialog::DontResolveSymlinks);
    if (!path.isEmpty())
        ChooseFile(path);
}

void CFsloaderStep::WhenIdle(std::function<void()> fn) {
    if (!jobs_.IsBusy()) {
        fn();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&jobs_, &JobRunner::BusyChanged, this,
                          [this, connection, fn = std::move(fn)](bool busy) {
                              if (busy || jobs_.IsBusy())
                                  return;
                              disconnect(*connection);
                              fn();
                          });
}

bool CFsloaderStep::OnSetActive() {
    sheet_buttons::OtherTabActivated(Buttons(), false);
    // The activation takes the link's settings as the last visit's leaving left them.
    WhenIdle([this] { session_->Activate(); });
    return CMyPropertyPage::OnSetActive();
}

bool CFsloaderStep::OnKillActive() {
    // A step of this tab holds the device in its boot loader: the tab stays until it ends.
    if (jobs_.IsBusy() && jobs_.CurrentJob() != QLatin1String(kLeaveJob) &&
        jobs_.CurrentJob().startsWith(QStringLiteral("Flash ")))
        return false;
    std::shared_ptr<FlashLoaderSession> session = session_;
    // A visit that never entered the boot loader and found the port open has nothing to put
    // back. Otherwise leaving resets the device or reopens or closes the port: a job, once the
    // line is free.
    if (!jobs_.IsBusy() && !session->BootLoaderUsed() && session->PortWasOpen()) {
        session->LeavePage(FlashLoaderSession::Leave::Deactivate);
        return CMyPropertyPage::OnKillActive();
    }
    WhenIdle([this, session] {
        jobs_.Run(QLatin1String(kLeaveJob), [session] {
            session->LeavePage(FlashLoaderSession::Leave::Deactivate);
            return 0;
        });
    });
    return CMyPropertyPage::OnKillActive();
}

void CFsloaderStep::OnHelp() {
    emit HelpTopicRequested(kHelpContext);
}

bool CFsloaderStep::RunStep(const QString& name, std::function<int(FlashLoaderSession&)> step,
                            const QString& stopQuestion) {
    std::shared_ptr<FlashLoaderSession> session = session_;
    return jobs_.Run(
        name, [session, step = std::move(step)] { return step(*session); }, {},
        JobOptions::AskBeforeStop(stopQuestion));
}

std::function<int()> CFsloaderStep::ClosingWork() {
    if (!session_->BootLoaderUsed())
        return {};
    std::shared_ptr<FlashLoaderSession> session = session_;
    return [session] {
        session->LeavePage(FlashLoaderSession::Leave::Destroy);
        return 0;
    };
}

void CFsloaderStep::Show(const FlashPageView& view) {
    prompt_->setText(Latin1(view.prompt));
    {
        const QSignalBlocker block(modeList_);
        modeList_->setCurrentIndex(view.mode);
    }
    bootLoader_->setVisible(view.bootLoaderShown);
    start_->setVisible(view.startShown);
    start_->setText(Latin1(view.startText));
    execute_->setVisible(view.executeShown);
    abort_->setVisible(view.abortShown);
    stepBoxes_[0]->setVisible(view.readStepShown);
    readStepLabel_->setVisible(view.readStepShown);
    stepBoxes_[1]->setVisible(view.eraseStepShown);
    eraseStepLabel_->setVisible(view.eraseStepShown);
    for (int i = 0; i < 3; ++i)
        stepBoxes_[i]->setChecked(view.stepChecked[static_cast<size_t>(i)]);
    programStepLabel_->setText(Latin1(view.programStepText));
    bytesLabel_->setText(Latin1(view.bytesLabel));
    bytesValue_->setText(QString::number(view.bytesShown));
    progress_->setValue(view.progress);

    // The list grows line by line while a step runs; it starts afresh when the session emptied
    // it.
    const int have = statusList_->count();
    bool extends = static_cast<size_t>(have) <= view.statusLines.size();
    for (int i = 0; extends && i < have; ++i)
        extends = statusList_->item(i)->text() == Latin1(view.statusLines[static_cast<size_t>(i)]);
    if (!extends)
        statusList_->clear();
    for (size_t i = static_cast<size_t>(statusList_->count()); i < view.statusLines.size(); ++i)
        statusList_->addItem(Latin1(view.statusLines[i]));
    statusList_->scrollToBottom();
    statusList_->repaint();
}

}  // namespace kestrune
