/*
 * Runs the PIC firmware sequences (download, revision read, erase, warm and cold start) as named
 * jobs on the job runner and shows their output on the window's thread. Each button hands
 * RunSequence a call on PicLoaderJobs. RunSequence makes a fresh PageReporter for that run, which
 * posts status lines to AddStatusLine and progress to the bar. The file history is loaded from the
 * profile when the page is built, mirrored in the combo box and saved back when the page is
 * destroyed. A Binder greys the buttons while any job runs, and greys erase and both restarts at
 * the restricted level as well.
 */
#include "app/pages/loaders/CPicLoaderPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <memory>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "ui_PicLoaderPage.h"

namespace kestrune {

namespace {

// The job's status lines and progress, queued from the worker to the page: every status line,
// and the progress position as its latest value (one update queued at a time, however fast the
// records go).
class PageReporter final : public StatusLine,
                           public PicLoaderProgress,
                           public std::enable_shared_from_this<PageReporter> {
public:
    // add is called on the window's thread for each status line; the page passes a callback that
    // checks its own QPointer first.
    PageReporter(JobRunner& jobs, QProgressBar* bar, std::function<void(const QString&)> add)
        : jobs_(jobs), bar_(bar), add_(std::move(add)) {}
    // Called on the worker; each line is copied into the posted call, so none is dropped or
    // merged.
    void SetStatus(const std::string& text) override {
        const QString line = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        jobs_.PostToWindow([add = add_, line] { add(line); });
    }
    // The bar's text switches from the idle wording set in OnSetActive to percent and byte counts
    // once a range is known.
    void SetRange(int maximum) override {
        QPointer<QProgressBar> bar = bar_;
        jobs_.PostToWindow([bar, maximum] {
            if (!bar)
                return;
            bar->setRange(0, maximum);
            bar->setFormat(QStringLiteral("%p%  (%v of %m bytes)"));
        });
    }
    // Worker side of the coalescing: the value is stored before the flag is tested. While an
    // update is still queued, a later position only overwrites position_, and the queued call
    // shows that newest value.
    void SetPosition(int position) override {
        position_ = position;
        if (positionQueued_.exchange(true))
            return;  // the update already queued shows this one too
        QPointer<QProgressBar> bar = bar_;
        // The posted call keeps the reporter alive until it runs, even if the job has finished by
        // then. This needs the reporter to be owned by a shared_ptr, as RunSequence does.
        std::shared_ptr<PageReporter> self = shared_from_this();
        jobs_.PostToWindow([bar, self] {
            // The flag is cleared before position_ is read, so a position stored after this read
            // queues a new update instead of being lost.
            self->positionQueued_ = false;
            if (bar)
                bar->setValue(self->position_.load());
        });
    }

private:
    // Atomic because the worker writes these and the window's thread reads them.
    std::atomic<int> position_{0};
    std::atomic<bool> positionQueued_{false};
    JobRunner& jobs_;
    QPointer<QProgressBar> bar_;
    std::function<void(const QString&)> add_;
};

}  // namespace

CPicLoaderPage::CPicLoaderPage(CISMDevice& device, JobRunner& jobs, Profile& profile,
                               QWidget* parent)
    : CMyPropertyPage(ctl::kPicLoaderDialog, QStringLiteral("PIC Loader"), parent),
      device_(device),
      jobs_(jobs),
      profile_(profile) {
    auto* form = new QWidget(Content());
    Ui::PicLoaderPage ui;
    ui.setupUi(form);
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    combo_ = ui.fileCombo;
    statusList_ = ui.statusList;
    progress_ = ui.progress;

    // The history comes from the profile before the combo is filled from it.
    history_.Load(profile_);
    FillCombo();
    connect(combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { history_.Select(index); });
    connect(ui.browseButton, &QPushButton::clicked, this, [this] { Browse(); });
    connect(ui.downloadButton, &QPushButton::clicked, this, [this] {
        // The file is taken when the button is clicked, so a selection changed later does not
        // affect a download already running.
        const std::string file = history_.Selected();
        RunSequence(
            QStringLiteral("PIC download"),
            [file](PicLoaderJobs& j) { return j.StartDownload(file); },
            QString::fromLatin1(kStopFirmwareLoadQuestion));
    });
    connect(ui.revisionButton, &QPushButton::clicked, this, [this] {
        RunSequence(QStringLiteral("PIC revision"),
                    [](PicLoaderJobs& j) { return j.ReadRevision(); });
    });
    connect(ui.eraseButton, &QPushButton::clicked, this, [this] {
        RunSequence(QStringLiteral("PIC erase"), [](PicLoaderJobs& j) { return j.Erase(); });
    });
    connect(ui.warmButton, &QPushButton::clicked, this, [this] {
        RunSequence(QStringLiteral("PIC warm start"),
                    [](PicLoaderJobs& j) { return j.Restart(false); });
    });
    connect(ui.coldButton, &QPushButton::clicked, this, [this] {
        RunSequence(QStringLiteral("PIC cold start"),
                    [](PicLoaderJobs& j) { return j.Restart(true); });
    });

    // Device work never starts twice; the riskier buttons stay off at the restricted level.
    auto* binder = new Binder(form, this);
    binder->DisableWhileBusy(jobs_, {ctl::kPicStartDownload, ctl::kPicReadRevision});
    // The predicate adds a second condition for these three: they are enabled only when idle and
    // not restricted.
    binder->DisableWhileBusy(jobs_, {ctl::kPicErase, ctl::kPicWarmStart, ctl::kPicColdStart},
                             [this] { return !restricted_; });
    // ApplyRestricted re-evaluates this binder. The pointer is set only after both rule sets are
    // registered.
    restrictedBinder_ = binder;
    ApplyRestricted();
}

CPicLoaderPage::~CPicLoaderPage() {
    SavePicFiles();
}

void CPicLoaderPage::FillCombo() {
    // Without the blocker, clear() and the refill would emit currentIndexChanged and call
    // history_.Select with passing indexes such as -1.
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const std::string& entry : history_.Entries())
        combo_->addItem(QString::fromStdString(entry));
    combo_->setCurrentIndex(history_.SelectedIndex());
}

void CPicLoaderPage::ChooseFile(const QString& path) {
    history_.Choose(path.toStdString());
    FillCombo();
}

void CPicLoaderPage::Browse() {
    // A cancelled dialog returns an empty path, which leaves the history unchanged.
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString::fromStdString(history_.Selected()),
        QStringLiteral("*.HEX (*.hex *.HEX);;*.* (*)"), nullptr, QFileDialog::DontResolveSymlinks);
    if (!path.isEmpty())
        ChooseFile(path);
}

void CPicLoaderPage::SavePicFiles() {
    history_.Save(profile_);
}

void CPicLoaderPage::SetRestricted(bool restricted) {
    restricted_ = restricted;
    ApplyRestricted();
}

void CPicLoaderPage::ApplyRestricted() {
    if (restrictedBinder_)
        restrictedBinder_->UpdateEnabled();
}

bool CPicLoaderPage::OnSetActive() {
    sheet_buttons::OtherTabActivated(Buttons(), true);
    // Each visit starts with an empty list and a bar at 0 of 100.
    statusList_->clear();
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // Idle, the bar says so rather than look like an empty box.
    progress_->setFormat(QStringLiteral("No load running"));
    ApplyRestricted();
    return CMyPropertyPage::OnSetActive();
}

void CPicLoaderPage::OnHelp() {
    emit HelpTopicRequested(kHelpContext);
}

void CPicLoaderPage::AddStatusLine(const QString& text) {
    statusList_->addItem(text);
    statusList_->scrollToBottom();
    // Repaints at once so that each line appears while a long sequence is still posting more.
    statusList_->repaint();
}

bool CPicLoaderPage::RunSequence(const QString& name, std::function<int(PicLoaderJobs&)> sequence,
                                 const QString& stopQuestion) {
    QPointer<CPicLoaderPage> self = this;
    auto reporter = std::make_shared<PageReporter>(jobs_, progress_, [self](const QString& line) {
        if (self)
            self->AddStatusLine(line);
    });
    CISMDevice* device = &device_;
    JobRunner* jobs = &jobs_;
    return jobs_.Run(
        name,
        [device, jobs, reporter, sequence = std::move(sequence)] {
            // A new PicLoaderJobs is built on the worker for every run. The one reporter serves as
            // both its status sink and its progress sink.
            PicLoaderJobs picJobs(*device, *reporter, jobs->WorkerMessages(), reporter.get());
            return sequence(picJobs);
        },
        {}, JobOptions::AskBeforeStop(stopQuestion));
}

}  // namespace kestrune
