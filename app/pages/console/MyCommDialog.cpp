/*
 * The PC Port tab wraps a ConsoleModel that keeps the log settings and text and reads the port,
 * together with the port's selection controls and an override job that runs an external program.
 * Opening and closing the port and the override work run as JobRunner jobs off the window's
 * thread. Their completions come back on the window's thread and check a QPointer or the page
 * before touching it. QtWindowThread posts the model's delayed refreshes to the window's thread,
 * WindowPage lets the job reach the page's state only through the runner's OnWindowThread, and
 * ProcessLauncher runs the program with QProcess. A Binder disables the device controls while any
 * job runs, and DrawRoutePicture paints the route diagram.
 */
#include "app/pages/console/MyCommDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include "app/ControlIds.h"
#include "app/pages/Binder.h"
#include "app/pages/SheetButtons.h"
#include "console/LogFileWriter.h"
#include "console/OverrideJob.h"
#include "device/CISMDevice.h"
#include "link/PortDiscovery.h"
#include "shell/JobRunner.h"
#include "ui_PcPort.h"

namespace kestrune {

// Traffic notifications come from the reader and from writers on any thread; their refreshes
// run on the window's thread after the delay.
class MyCommDialog::QtWindowThread final : public WindowThread {
public:
    explicit QtWindowThread(QObject* page) : page_(page) {}
    // The queued call moves the start of the timer onto the page's thread, so the timer is made
    // there whichever thread posts; the timer then runs the task on that thread after delayMs.
    void Post(int delayMs, std::function<void()> task) override {
        QObject* page = page_;
        QMetaObject::invokeMethod(
            page,
            [page, delayMs, task = std::move(task)] { QTimer::singleShot(delayMs, page, task); },
            Qt::QueuedConnection);
    }

private:
    QObject* page_;
};

// The tab as the override job on the worker thread sees it: each call runs on the window's
// thread, and the job waits for it.
class MyCommDialog::WindowPage final : public OverridePage {
public:
    explicit WindowPage(MyCommDialog& page) : page_(page) {}
    void SaveLogSettings() override {
        On([&] { page_.model_->SaveLogSettings(); });
    }
    void EnterBackgroundLogMode() override {
        On([&] { page_.EnterBackgroundLogMode(); });
    }
    void RestoreLogSettings() override {
        On([&] { page_.RestoreLogSettings(); });
    }
    // The index stays 3 unless the window-thread call sets it.
    int BaudIndex() override {
        int index = 3;
        On([&] { index = page_.selections_.baudIndex; });
        return index;
    }
    // The tab shows the baud the job chose at once, in the same window-thread call.
    void SetBaudIndex(int index) override {
        On([&] {
            page_.selections_.baudIndex = index;
            page_.ShowPortSelections();
        });
    }
    bool OpenPort() override {
        bool opened = false;
        On([&] {
            opened = page_.model_->OpenPort(page_.selections_, page_.messages_);
            page_.ShowPortSelections();
        });
        return opened;
    }

private:
    // Every member goes through here, so the page's fields are read and written only on the
    // window's thread, never from the job's thread.
    void On(const std::function<void()>& fn) { page_.jobs_.OnWindowThread(fn); }
    MyCommDialog& page_;
};

// Starts the override program with QProcess on the job's thread (no shell: the arguments are
// handed over as they are) and waits for it there, so the window keeps repainting. The program's
// output goes nowhere and its input is empty. When the wait is given up (the utility is
// closing), the program runs on by itself: its QProcess is kept, never destroyed, for the rest
// of the run, since destroying it would end the program.
class MyCommDialog::ProcessLauncher final : public ProgramLauncher {
public:
    // When the wait was given up, the program is still running as the launcher is destroyed; its
    // QProcess is moved into LeftRunning instead of being destroyed with the launcher.
    ~ProcessLauncher() override {
        if (process_ && process_->state() != QProcess::NotRunning)
            LeftRunning().push_back(process_.release());
    }
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& workingDirectory) override {
        process_ = std::make_unique<QProcess>();
        QStringList arguments;
        for (const std::string& a : args)
            arguments << QString::fromStdString(a);
        if (!workingDirectory.empty())
            process_->setWorkingDirectory(QString::fromStdString(workingDirectory));
        process_->setStandardInputFile(QProcess::nullDevice());
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
        process_->start(QString::fromStdString(program), arguments);
        // When the program does not start within 10 seconds, its error text is kept for StartError
        // and the process is dropped, so a later WaitForExit returns true at once.
        if (!process_->waitForStarted(10000)) {
            startError_ = process_->errorString().toStdString();
            process_.reset();
            return false;
        }
        return true;
    }
    std::string StartError() const override { return startError_; }
    // Waits in kWaitPollMs steps so that keepWaiting is checked between them. The NotRunning check
    // ends the loop for a program that has already ended, for which waitForFinished reports false.
    bool WaitForExit(const std::atomic<bool>& keepWaiting) override {
        while (process_ && !process_->waitForFinished(kWaitPollMs)) {
            if (process_->state() == QProcess::NotRunning)
                break;
            if (!keepWaiting.load())
                return false;  // the destructor keeps the running program's QProcess
        }
        process_.reset();
        return true;
    }

private:
    // Programs left running when the wait was given up.
    static std::vector<QProcess*>& LeftRunning() {
        // The list is allocated and never freed, so the QProcess objects in it are not destroyed
        // even when static objects are destroyed at exit.
        static auto* processes = new std::vector<QProcess*>;
        return *processes;
    }
    std::unique_ptr<QProcess> process_;
    std::string startError_;
};

// The model is built from window_ and reader_, which the initialiser list has already created.
MyCommDialog::MyCommDialog(CISMDevice& device, Profile& profile, MessageBoxes& messages,
                           JobRunner& jobs, QWidget* parent)
    : CMyPropertyPage(130, QStringLiteral("PC Port"), parent),
      device_(device),
      profile_(profile),
      messages_(messages),
      jobs_(jobs),
      ui_(std::make_unique<Ui::PcPortPage>()),
      window_(std::make_unique<QtWindowThread>(this)),
      reader_(std::make_unique<OwnerReader>(jobs.Owner())),
      overrides_(profile) {
    ui_->setupUi(Content());
    // The reader runs as the job runner's background activity: it steps aside for every job.
    model_ = std::make_unique<ConsoleModel>(device_.GetPort(), profile_, *window_, reader_.get());
    // The callbacks are in place before Initialise runs, so any state change Initialise makes
    // already reaches the controls.
    model_->SetStateCallback([this] { ShowLogSettings(); });
    model_->Text().SetChangedCallback([this] { ShowText(); });
    QFont font = ui_->logWindow->font();
    font.setStyleHint(QFont::TypeWriter);
    font.setFamily(QStringLiteral("monospace"));
    font.setWeight(QFont::Medium);
    ui_->logWindow->setFont(font);
    ui_->logWindow->setLineWrapMode(QPlainTextEdit::NoWrap);

    // Fill comes before ShowPrograms, which lists what Fill loaded, and selections_ is loaded
    // before ShowPortSelections shows it.
    model_->Initialise();
    overrides_.Fill();
    selections_ = LoadPortSettings(device_.GetPort());
    ShowPortSelections();
    ShowPrograms();
    ui_->routeList->setCurrentIndex(0);
    ui_->hiddenXButton->hide();
    ui_->routeList->hide();
    // A port not listed (a network port, rfc2217://host:port) can be typed in.
    ui_->portList->setEditable(true);
    // A name typed into the list is not added as an item; a network port is listed only once Apply
    // has opened it and refilled the list.
    ui_->portList->setInsertPolicy(QComboBox::NoInsert);
    ui_->portList->setToolTip(
        QStringLiteral("A listed port, or a network port typed as rfc2217://host:port"));
    ui_->viewOnButton->setChecked(true);
    ShowRoute();

    // clicked and activated are emitted only by user action, so ShowLogSettings setting these
    // controls does not call ChangeLogSettings again; LogControlsChanged reads every control anew
    // each time.
    auto logChanged = [this] { LogControlsChanged(); };
    connect(ui_->enabledCheck, &QCheckBox::clicked, this, logChanged);
    connect(ui_->asciiCheck, &QCheckBox::clicked, this, logChanged);
    connect(ui_->newLineCheck, &QCheckBox::clicked, this, logChanged);
    connect(ui_->echoCheck, &QCheckBox::clicked, this, logChanged);
    connect(ui_->logModeList, &QComboBox::activated, this, logChanged);
    connect(ui_->viewOnButton, &QRadioButton::clicked, this, [this] { model_->ViewOn(); });
    connect(ui_->viewOffButton, &QRadioButton::clicked, this, [this] { model_->ViewOff(); });
    connect(ui_->clearButton, &QPushButton::clicked, this, [this] { model_->Clear(); });
    connect(ui_->saveButton, &QPushButton::clicked, this, [this] { Save(); });
    connect(ui_->applyButton, &QPushButton::clicked, this, [this] { Apply(); });
    connect(ui_->openPortButton, &QRadioButton::clicked, this, [this] { Apply(); });
    connect(ui_->closePortButton, &QRadioButton::clicked, this, [this] { ClosePort(); });
    // Cancel shows whatever selections the model hands back.
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] {
        selections_ = model_->CancelPortSettings();
        ShowPortSelections();
    });
    connect(ui_->refreshButton, &QPushButton::clicked, this,
            [this] { FillPortCombo(device_.GetPort().GetPortName()); });
    connect(ui_->programList, &QComboBox::activated, this, [this](int index) {
        overrides_.Select(index);
        ui_->parametersEdit->setText(QString::fromStdString(overrides_.ParametersText()));
    });
    connect(ui_->parametersEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { overrides_.SetParameters(text.toStdString()); });
    connect(ui_->browseButton, &QPushButton::clicked, this, [this] { Browse(); });
    connect(ui_->routeSpin, &QSpinBox::valueChanged, this, [this](int value) {
        overrides_.SetRoutePosition(value);
        ShowRoute();
    });
    connect(ui_->initiateButton, &QPushButton::clicked, this, [this] { Initiate(); });
    connect(ui_->exitOverrideButton, &QPushButton::clicked, this, [this] { ExitOverride(); });
    // Everything that opens, closes, purges or reads the port's settings, or starts device
    // work, waits while a job runs; the route follows the device record, which a job may change.
    busyControls_ = new Binder(Content(), this);
    // The second group also depends on the access level: SetRestricted calls UpdateEnabled, so the
    // route spin box is enabled only when no job runs and the tab is not restricted.
    busyControls_->DisableWhileBusy(
        jobs_, {ctl::kPcApplyButton, ctl::kPcCancelButton, ctl::kPcRefreshPortsButton,
                ctl::kPcOpenPort, ctl::kPcClosePort, ctl::kLogModeList, ctl::kLogClearButton,
                ctl::kOverrideInitiateButton, ctl::kOverrideExitButton});
    busyControls_->DisableWhileBusy(jobs_, {ctl::kOverrideRouteSpin},
                                    [this] { return !restricted_; });
}

// The model is saved and then destroyed here, before the members it was built from are destroyed,
// whatever order they are declared in.
MyCommDialog::~MyCommDialog() {
    // The program closes the port itself once its device work has ended; the tab only keeps
    // its settings.
    model_->SavePageSettings();
    overrides_.Store();
    model_.reset();
}

// Each activation reloads the selections from the port, refills the port list keeping the current
// port selected, and makes the route follow the device record, since other tabs or jobs may have
// changed these.
bool MyCommDialog::OnSetActive() {
    sheet_buttons::OtherTabActivated(Buttons(), true);
    selections_ = LoadPortSettings(device_.GetPort());
    FillPortCombo(device_.GetPort().GetPortName());
    ShowPortSelections();
    model_->Activate();
    overrides_.FollowDevice(device_);
    ShowRoute();
    showing_ = true;
    return true;
}

bool MyCommDialog::OnKillActive() {
    model_->Deactivate();
    showing_ = false;
    return true;
}

void MyCommDialog::EnterBackgroundLogMode() {
    model_->EnterBackgroundLogMode();
}

void MyCommDialog::RestoreLogSettings() {
    model_->RestoreLogSettings();
}

// Signals are blocked so that clearing and refilling the list does not report index changes; the
// discovery decides which entry is selected.
void MyCommDialog::FillPortCombo(const std::string& current) {
    SystemPortInventory inventory(&profile_);
    PortDiscovery discovery(inventory);
    const PortComboContent content = discovery.FillPortCombo(current);
    QSignalBlocker block(ui_->portList);
    ui_->portList->clear();
    for (const std::string& name : content.names)
        ui_->portList->addItem(QString::fromStdString(name));
    ui_->portList->setCurrentIndex(content.selected);
}

void MyCommDialog::SetRestricted(bool restricted) {
    restricted_ = restricted;
    overrides_.SetRestricted(restricted);
    busyControls_->UpdateEnabled();
    ui_->routePicture->setEnabled(!restricted);
    ShowRoute();
}

// A port name that is not in the list, such as a typed network port, is added first so that
// findText can select it. The Open and Close buttons follow whether the port is actually open, not
// the selections.
void MyCommDialog::ShowPortSelections() {
    QSignalBlocker a(ui_->baudList), b(ui_->dataBitsList), c(ui_->parityList), d(ui_->stopBitsList);
    const QString name = QString::fromStdString(selections_.portName);
    if (ui_->portList->findText(name) < 0)
        ui_->portList->addItem(name);
    ui_->portList->setCurrentIndex(ui_->portList->findText(name));
    ui_->baudList->setCurrentIndex(selections_.baudIndex);
    ui_->dataBitsList->setCurrentIndex(selections_.dataBitsIndex);
    ui_->parityList->setCurrentIndex(selections_.parityIndex);
    ui_->stopBitsList->setCurrentIndex(selections_.stopBitsIndex);
    ui_->openPortButton->setChecked(device_.GetPort().IsOpen());
    ui_->closePortButton->setChecked(!device_.GetPort().IsOpen());
}

PortSelections MyCommDialog::ReadPortSelections() const {
    PortSelections s;
    s.portName = ui_->portList->currentText().toStdString();
    s.baudIndex = ui_->baudList->currentIndex();
    s.dataBitsIndex = ui_->dataBitsList->currentIndex();
    s.parityIndex = ui_->parityList->currentIndex();
    s.stopBitsIndex = ui_->stopBitsList->currentIndex();
    return s;
}

// Signals of the mode list are blocked while it is set. The log window is given a typing handler
// only when the model says it has a port, so keys go to the port only in those modes.
void MyCommDialog::ShowLogSettings() {
    const LogSettings& s = model_->Current();
    ui_->enabledCheck->setChecked(s.logEnabled);
    {
        QSignalBlocker block(ui_->logModeList);
        ui_->logModeList->setCurrentIndex(s.logModeIndex);
    }
    ui_->asciiCheck->setChecked(s.asciiMode);
    ui_->newLineCheck->setChecked(s.newLineMode);
    ui_->echoCheck->setChecked(s.localEcho);
    ui_->viewOnButton->setChecked(s.viewOn);
    ui_->viewOffButton->setChecked(!s.viewOn);
    if (model_->WindowHasPort())
        ui_->logWindow->SetPort([this](char32_t c) { return model_->TypeCharacter(c); });
    else
        ui_->logWindow->SetPort({});
    ui_->logWindow->setReadOnly(model_->WindowReadOnly());
    ui_->logWindow->setEnabled(model_->WindowEnabled());
    ui_->statusLabel->setText(QString::fromStdString(model_->StatusLabel()));
}

void MyCommDialog::LogControlsChanged() {
    LogSettings s = model_->Current();
    s.logEnabled = ui_->enabledCheck->isChecked();
    s.logModeIndex = ui_->logModeList->currentIndex();
    s.asciiMode = ui_->asciiCheck->isChecked();
    s.newLineMode = ui_->newLineCheck->isChecked();
    s.localEcho = ui_->echoCheck->isChecked();
    model_->ChangeLogSettings(s);
}

// The whole text is replaced on every change, each byte taken as one Latin-1 character, and the
// caret is then moved to the end so that the newest output stays in view.
void MyCommDialog::ShowText() {
    ui_->logWindow->setPlainText(QString::fromLatin1(model_->Text().Text()));
    ui_->logWindow->moveCursor(QTextCursor::End);
    ui_->logWindow->ensureCursorVisible();
}

void MyCommDialog::ShowPrograms() {
    QSignalBlocker block(ui_->programList);
    ui_->programList->clear();
    for (const std::string& program : overrides_.Programs())
        ui_->programList->addItem(QString::fromStdString(program));
    ui_->programList->setCurrentIndex(overrides_.SelectedIndex());
    ui_->parametersEdit->setText(QString::fromStdString(overrides_.ParametersText()));
}

// The range is set for the device's family before the value, so the stored position fits; the spin
// box's signals are blocked so that showing the value does not call SetRoutePosition.
void MyCommDialog::ShowRoute() {
    const int family = device_.GetFamilyIndex();
    {
        QSignalBlocker block(ui_->routeSpin);
        ui_->routeSpin->setRange(0, MaxRoutePosition(family));
        ui_->routeSpin->setValue(overrides_.RoutePosition());
    }
    ui_->routePicture->setPixmap(
        DrawRoutePicture(RoutePicture(family, overrides_.RoutePosition()), restricted_));
    ui_->routePicture->setToolTip(
        QString::fromLatin1(RouteName(family, overrides_.RoutePosition())));
}

// Reading stops before the job so the reader does not use the port while it is being opened. The
// chosen selections are copied into both closures. When Run returns false, the tab shows its
// selections again at once.
void MyCommDialog::Apply() {
    selections_ = ReadPortSelections();
    const PortSelections chosen = selections_;
    model_->StopReading();
    ConsoleModel* model = model_.get();
    QPointer<MyCommDialog> self = this;
    if (!jobs_.Run(
            QStringLiteral("Open port"),
            [model, chosen] { return model->OpenPortOnLine(chosen) ? 0 : 1; },
            [self, chosen](int result) {
                // The page may have been destroyed before the job ended.
                if (!self)
                    return;
                if (self->model_->FinishOpenPort(chosen, result == 0, self->messages_)) {
                    // The status line names the port now open, not the one left.
                    MSP_Comm& port = self->device_.GetPort();
                    self->device_.Status().SetStatus(
                        PortOpenText(port.GetPortName(), port.GetBaudRate()));
                    // A network port typed in is listed from now on.
                    self->FillPortCombo(port.GetPortName());
                }
                self->ShowPortSelections();
            }))
        ShowPortSelections();
}

// Closing runs as a job too, so it waits for any running job and is blocked like Apply while the
// tab is busy.
void MyCommDialog::ClosePort() {
    model_->StopReading();
    MSP_Comm& port = device_.GetPort();
    QPointer<MyCommDialog> self = this;
    if (!jobs_.Run(
            QStringLiteral("Close port"),
            [&port] {
                port.Close();
                return 0;
            },
            [self](int) {
                if (self)
                    self->ShowPortSelections();
            }))
        ShowPortSelections();
}

void MyCommDialog::Save() {
    const std::string start = SaveLogStartPath(profile_, saveLogPath_);
    // The dialog adds ".log" to a bare name; whether an existing file is replaced is asked by
    // the save itself, once, for the name as it will be written.
    QFileDialog dialog(this, QString::fromLatin1(kSaveLogCaption), QString::fromStdString(start),
                       QStringLiteral("Comm Log Files (*.log);;All Files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A name without a suffix is given ".log" here as well.
    QString path = dialog.selectedFiles().constFirst();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".log");
    LogSaveOptions options;
    options.timeStamps = ui_->saveStampsCheck->isChecked();
    options.hexAndText = ui_->saveHexCheck->isChecked();
    // The path is remembered for the next Save only when the save worked.
    if (SaveCommLog(model_->Text(), device_.GetPort().Log(), profile_, path.toStdString(), options,
                    messages_, true))
        saveLogPath_ = path.toStdString();
}

void MyCommDialog::Browse() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString::fromStdString(overrides_.SelectedProgram()),
        QStringLiteral("Programs (*);;*.exe"));
    if (path.isEmpty())
        return;
    overrides_.Browse(path.toStdString());
    ShowPrograms();
}

// The job object, the WindowPage and the launcher live only inside the job's closure. If the wait
// for the program is given up, the launcher keeps the running program's QProcess when it is
// destroyed. leftOpen carries the result from the job's thread to the completion, which stores it
// for ClosingWork.
void MyCommDialog::Initiate() {
    selections_ = ReadPortSelections();
    auto leftOpen = std::make_shared<bool>(false);
    jobs_.Run(
        QStringLiteral("Maintenance port override"),
        [this, leftOpen] {
            WindowPage page(*this);
            ProcessLauncher launcher;
            OverrideJob job(
                device_, page, overrides_, launcher, jobs_.WorkerMessages(), jobs_.WorkerStatus(),
                QCoreApplication::applicationDirPath().toStdString(), &jobs_.KeepGoing());
            const OverrideResult result = job.Initiate();
            // Without a program the line stays with the device's pass-through for the tab.
            *leftOpen = result == OverrideResult::Done && job.Settings().program == kNoProgram &&
                        jobs_.KeepGoing().load();
            return static_cast<int>(result);
        },
        [this, leftOpen](int) {
            passThroughLeftOpen_ = *leftOpen;
            ShowPortSelections();
            ShowPrograms();
            ShowLogSettings();
        });
}

// An empty function means there is nothing to do at close. Otherwise the pass-through is ended,
// and 0 reports success.
std::function<int()> MyCommDialog::ClosingWork() {
    if (!passThroughLeftOpen_)
        return {};
    CISMDevice& device = device_;
    return [&device] {
        MSP_Protocol::RestoreScope restoring(device.GetPort());
        return device.EndPassThrough(500) ? 0 : 1;
    };
}

// RunsToEnd is passed as the runner's option for this job. The pass-through flag is cleared
// whatever the job returns, so ClosingWork no longer ends it.
void MyCommDialog::ExitOverride() {
    selections_ = ReadPortSelections();
    jobs_.Run(
        QStringLiteral("Exit Override"),
        [this] {
            WindowPage page(*this);
            ProcessLauncher launcher;
            OverrideJob job(device_, page, overrides_, launcher, jobs_.WorkerMessages(),
                            jobs_.WorkerStatus(), {}, &jobs_.KeepGoing());
            return static_cast<int>(job.Exit());
        },
        [this](int) {
            passThroughLeftOpen_ = false;
            ShowPortSelections();
            ShowLogSettings();
        },
        JobOptions::RunsToEnd());
}

// Draws at 58 by 36 units multiplied by scale, grey when the tab is restricted. The boxes are
// indexed by RoutePart's value, so the three parts must map to 0, 1 and 2.
QPixmap DrawRoutePicture(int picture, bool restricted, int scale) {
    QPixmap pixmap(58 * scale, 36 * scale);
    pixmap.fill(restricted ? QColor(192, 192, 192) : Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    QFont font = p.font();
    font.setPixelSize(6);
    p.setFont(font);
    const QRectF boxes[] = {QRectF(36, 1, 21, 10), QRectF(36, 25, 21, 10), QRectF(1, 13, 24, 10)};
    auto box = [&](RoutePart part) { return boxes[static_cast<int>(part)]; };
    for (RoutePart part : {RoutePart::Device, RoutePart::Radio, RoutePart::Maint}) {
        p.drawRect(box(part));
        p.drawText(box(part), Qt::AlignCenter, QString::fromLatin1(RoutePartLabel(part)));
    }
    const std::vector<RouteArrow> arrows = RouteArrows(picture);
    for (const RouteArrow& a : arrows) {
        QPointF from = box(a.from).center();
        QPointF to = box(a.to).center();
        // Two arrows between the same boxes run side by side.
        const bool both = std::count(arrows.begin(), arrows.end(), RouteArrow{a.to, a.from}) > 0;
        QPointF d = to - from;
        const double length = std::hypot(d.x(), d.y());
        const QPointF unit = d / length;
        const QPointF normal(-unit.y(), unit.x());
        const QPointF shift = both ? normal * 2.0 : QPointF();
        // The ends are pulled 9 units in from the box centres. For Device at (46.5, 6) to Radio at
        // (46.5, 30), the unit vector is (0, 1), the line runs from y 15 to y 21, and the
        // arrowhead's wings meet it at y 18, 1.5 units to either side.
        from += unit * 9.0 + shift;
        to -= unit * 9.0 - shift;
        p.drawLine(from, to);
        const QPointF back = to - unit * 3.0;
        p.drawLine(to, back + normal * 1.5);
        p.drawLine(to, back - normal * 1.5);
    }
    return pixmap;
}

}  // namespace kestrune
