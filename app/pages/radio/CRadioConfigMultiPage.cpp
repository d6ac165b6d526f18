/*
 * Runs the Radio Config tab by connecting the generated button panel to the radio form, the page
 * that shows it and the job sequences. Read and Write go through the job runner, and every job's
 * end handler redraws the page. Status text from the worker reaches the label through a queued
 * call. The runner's busy signal disables the device buttons and the form together. Load and Save
 * take their starting path from the profile. Leaving the tab first asks about unwritten edits.
 */
#include "app/pages/radio/CRadioConfigMultiPage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>

#include "app/pages/SheetButtons.h"
#include "app/pages/radio/CRadioConfigPage.h"
#include "app/pages/radio/CRadioEEPROMPage.h"
#include "device/CISMDevice.h"
#include "shell/JobRunner.h"
#include "ui_RadioConfigButtons.h"

namespace kestrune {

namespace {

// Load and Save share this filter, so both dialogs list .cfg files first.
constexpr const char* kFilter = "Radio Config Files (*.cfg);;All Files (*)";

}  // namespace

// The tab's blue line, usable from the worker: the text is queued to the window's thread.
class CRadioConfigMultiPage::LabelStatus final : public StatusLine {
public:
    explicit LabelStatus(QLabel* label) : label_(label) {}
    // Callable from the worker thread: the text becomes a QString here, and the queued lambda
    // holds its own QPointer copy, so it skips the update if the label is gone before it runs.
    void SetStatus(const std::string& text) override {
        QPointer<QLabel> label = label_;
        const QString shown = QString::fromLatin1(text.c_str());
        QMetaObject::invokeMethod(
            label_,
            [label, shown] {
                if (label)
                    label->setText(shown);
            },
            Qt::QueuedConnection);
    }

private:
    // A QPointer, so a destroyed label reads as null instead of dangling.
    QPointer<QLabel> label_;
};

// jobs_ takes form_ and system_ by reference; both are declared before it, so they are already
// built when jobs_ is constructed.
CRadioConfigMultiPage::CRadioConfigMultiPage(CISMDevice& device, JobRunner& jobs,
                                             MessageBoxes& messages, Profile& profile,
                                             const std::filesystem::path& backupFolder,
                                             QWidget* parent)
    : CMyPropertyPage(11236, QStringLiteral("Radio Config"), parent),
      device_(device),
      runner_(jobs),
      messages_(messages),
      profile_(profile),
      system_(device),
      form_(device),
      jobs_(device, form_, system_, radio::RadioBackups(backupFolder)),
      buttons_(new Ui::RadioConfigButtons) {
    buttonPanel_ = new QWidget(this);
    buttons_->setupUi(buttonPanel_);
    // Made after setupUi, since it needs the panel's status label.
    status_ = std::make_unique<LabelStatus>(buttons_->statusLine);
    // The form is brought to its image state before the page exists, because the page's
    // constructor calls ShowValues at once.
    form_.ShowImage();
    page_ = new CRadioConfigPage(form_, messages_, this);
    AddScrolledWindow(page_);
    AddBottomControl(buttonPanel_);

    ToolTips().AddTool(buttons_->loadButton, QStringLiteral("Load Values From A File"));
    ToolTips().AddTool(buttons_->saveButton, QStringLiteral("Save Values To A File"));
    ToolTips().AddTool(buttons_->viewButton, QStringLiteral("View Contents of Radio EEPROM"));
    ToolTips().AddTool(buttons_->cancelButton, QStringLiteral("Reset To Radio Values"));
    ToolTips().AddTool(buttons_->readButton, QStringLiteral("Read Values From Radio"));
    ToolTips().AddTool(buttons_->writeButton, QStringLiteral("Write Values To Radio"));

    connect(buttons_->readButton, &QPushButton::clicked, this, [this] { Read(); });
    connect(buttons_->writeButton, &QPushButton::clicked, this, [this] { Write(); });
    connect(buttons_->cancelButton, &QPushButton::clicked, this,
            &CRadioConfigMultiPage::ResetToRadio);
    connect(buttons_->loadButton, &QPushButton::clicked, this, &CRadioConfigMultiPage::Load);
    connect(buttons_->saveButton, &QPushButton::clicked, this, &CRadioConfigMultiPage::Save);
    connect(buttons_->viewButton, &QPushButton::clicked, this, &CRadioConfigMultiPage::ViewEeprom);
    // Device work never starts twice; the user level also decides about View EEPROM.
    connect(&runner_, &JobRunner::BusyChanged, this, [this](bool busy) {
        // Every device button follows the busy flag; View EEPROM is also kept off at the
        // restricted level.
        for (QPushButton* b : {buttons_->readButton, buttons_->writeButton, buttons_->loadButton,
                               buttons_->saveButton, buttons_->cancelButton})
            b->setEnabled(!busy);
        buttons_->viewButton->setEnabled(!busy && !form_.Restricted());
        page_->setEnabled(!busy);
    });
    // ApplyStates emits StatesChanged at its end, so View EEPROM follows level changes even when
    // busy does not change.
    connect(page_, &CRadioConfigPage::StatesChanged, this,
            [this] { buttons_->viewButton->setEnabled(!runner_.IsBusy() && !form_.Restricted()); });
}

CRadioConfigMultiPage::~CRadioConfigMultiPage() = default;

QString CRadioConfigMultiPage::StatusText() const {
    return buttons_->statusLine->text();
}

// The end handler ignores the job's result code and always redraws the page. Run returns false
// when the job could not start, and Read and Write pass that on.
bool CRadioConfigMultiPage::RunJob(const QString& name, std::function<int()> work, bool runsToEnd) {
    return runner_.Run(
        name, std::move(work), [this](int) { page_->ShowValues(); },
        JobOptions::RunsToEnd(runsToEnd));
}

bool CRadioConfigMultiPage::Read() {
    // Progress goes through LabelStatus, which queues the text to the window's thread.
    return RunJob(QStringLiteral("Read radio"),
                  [this] { return jobs_.ReadFromDevice(*status_, runner_.WorkerMessages()); });
}

bool CRadioConfigMultiPage::Write() {
    // A write cut short would leave the radio half written: closing lets it end.
    return RunJob(
        QStringLiteral("Write radio"),
        [this] { return jobs_.WriteToRadio(*status_, runner_.WorkerMessages()); }, true);
}

void CRadioConfigMultiPage::ResetToRadio() {
    // Resets the form from its stored image and redraws it, without touching the device.
    form_.ShowImage();
    page_->ShowValues();
}

void CRadioConfigMultiPage::Load() {
    // A file that is refused (too short, not a radio configuration) brings the dialog back.
    int result = radio::kJobFileRefused;
    while (result == radio::kJobFileRefused) {
        // The starting path is read again on each pass, falling back to the jobs' last file.
        const QString last = QString::fromStdString(
            profile_.GetProfileString("Settings", "LoadSaveFile", jobs_.LastFile()));
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Load Radio Config File"), last, QString::fromLatin1(kFilter));
        if (path.isEmpty())
            return;
        result = jobs_.LoadConfigFile(path.toStdString(), messages_, status_.get());
        // The page is redrawn even after a refusal, since the load may have changed values or
        // shown messages.
        page_->ShowValues();
    }
}

void CRadioConfigMultiPage::Save() {
    // Values that cannot be saved are refused before a file name is asked for.
    if (jobs_.SaveRefused(messages_)) {
        // The redraw after a refusal shows whatever the check marked in the form.
        page_->ShowValues();
        return;
    }
    const QString last = QString::fromStdString(
        profile_.GetProfileString("Settings", "LoadSaveFile", jobs_.LastFile()));
    // The dialog adds ".cfg" to a bare name; whether an existing file is replaced is asked by
    // the save itself, once, for the name as it will be written.
    QFileDialog dialog(this, QStringLiteral("Save Radio Config File"), last,
                       QString::fromLatin1(kFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    // A name that still has no suffix gets one here: "radio" becomes "radio.cfg", while
    // "radio.txt" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".cfg");
    jobs_.SaveConfigFile(path.toStdString(), messages_, true, status_.get());
}

void CRadioConfigMultiPage::ViewEeprom() {
    // A modal dialog over this form; it blocks until it is closed.
    CRadioEEPROMPage dialog(device_, &form_, this);
    dialog.exec();
}

bool CRadioConfigMultiPage::OnSetActive() {
    sheet_buttons::ConfigTabActivated(Buttons());
    // Each time the tab is shown, the form is rebuilt from the image, so edits made elsewhere show
    // up.
    form_.ShowImage();
    page_->ShowValues();
    return true;
}

bool CRadioConfigMultiPage::OnKillActive() {
    if (!MayLeave())
        return false;
    sheet_buttons::ConfigTabLeft(Buttons());
    return true;
}

bool CRadioConfigMultiPage::MayLeave() {
    // While a job runs, the tab is left without asking.
    if (runner_.IsBusy())
        return true;
    switch (jobs_.AskBeforeLeaving(messages_)) {
        case radio::LeaveAction::Stay:
            page_->ShowValues();
            return false;
        case radio::LeaveAction::WriteAndStay:
            // The write starts as a job, and the tab stays until it ends.
            Write();
            return false;
        case radio::LeaveAction::ReadAndLeave:
            // The read starts as a job, and the tab is left at once.
            Read();
            return true;
        case radio::LeaveAction::Leave:
            break;
    }
    page_->ShowValues();
    return true;
}

void CRadioConfigMultiPage::SetRestricted(bool restricted) {
    form_.SetRestricted(restricted);
    page_->ShowValues();
}

bool CRadioConfigMultiPage::WriteEditsToRadio() {
    // Runs on the worker inside a job that is already running, so the redraw is queued to the
    // page's thread instead of being called here.
    const bool done = jobs_.WriteEditsToRadio(*status_, runner_.WorkerMessages());
    QMetaObject::invokeMethod(
        this, [this] { page_->ShowValues(); }, Qt::QueuedConnection);
    return done;
}

void CRadioConfigMultiPage::AttachSystemConfig(radio::SystemSettingsPart* settings,
                                               radio::SystemDeviceRead* read) {
    // A null pointer sends Page() back to the tab's own system page.
    system_.attached = settings;
    jobs_.SetSystemRead(read);
}

void CRadioConfigMultiPage::SetStatusText(const std::string& text) {
    // Sets the label directly, so this must be called on the window's thread.
    buttons_->statusLine->setText(QString::fromLatin1(text.c_str()));
}

}  // namespace kestrune
