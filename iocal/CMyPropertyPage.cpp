/*
 * Holds the behaviour the calibration pages share: running model steps as jobs, the one-second
 * refresh, read-only fields that act on a click, and the record button. Step wraps a step as a job
 * on the shared JobRunner under the page caption, and calls the page's Show when the job ends so
 * the fields reflect the model. Refresh ticks and click actions both go through Step, so they do
 * nothing while another job runs. Click actions sit in a map keyed by field and are run from the
 * page's event filter on mouse release.
 */
#include "iocal/CMyPropertyPage.h"

#include <QEvent>

#include "iocal/Dialogs.h"
#include "iocal/ValueDialogs.h"
#include "shell/JobRunner.h"

namespace kestrune::iocal {

namespace {
constexpr int kRefreshMs = 1000;
}  // namespace

CMyPropertyPage::CMyPropertyPage(int templateId, const QString& caption, JobRunner& worker,
                                 QWidget* parent)
    : QWidget(parent), worker_(worker), templateId_(templateId), caption_(caption) {
    // The page is tagged with its template id under the same "controlId" property the controls
    // use.
    setProperty("controlId", templateId);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        if (worker_.IsBusy())
            return;  // an exchange runs: this tick is skipped
        // Tick runs inside a job, so every tick that runs is followed by Show.
        Step([this] { Tick(); });
    });
}

int CMyPropertyPage::HelpContext() const {
    // Three template ids have their own help topics; any other id falls back to kHelpContents.
    switch (templateId_) {
        case 139:
            return 1851;
        case 29182:
            return 1852;
        case 133:
            return 1853;
        default:
            return kHelpContents;
    }
}

bool CMyPropertyPage::Step(std::function<void()> step) {
    // The job always returns 0, and the finish callback ignores that code, so Show runs after
    // every step that was started. The result is Run's, which is false when another job runs.
    return worker_.Run(
        caption_,
        [step = std::move(step)] {
            step();
            return 0;
        },
        [this](int) { Show(); });
}

void CMyPropertyPage::FollowTimer(bool running) {
    // A running timer is left alone, because starting an active QTimer would restart its interval.
    if (running && !refresh_.isActive())
        refresh_.start();
    else if (!running)
        refresh_.stop();
}

QLineEdit* CMyPropertyPage::TextField(int id) {
    auto* field = new QLineEdit(this);
    field->setReadOnly(true);
    WithId(field, id);
    return field;
}

QLineEdit* CMyPropertyPage::ClickField(int id, std::function<void()> action) {
    QLineEdit* field = TextField(id);
    OnClick(field, std::move(action));
    return field;
}

void CMyPropertyPage::OnClick(QLineEdit* field, std::function<void()> action) {
    // With ClickFocus the Tab key skips the field, but a click still focuses it.
    field->setFocusPolicy(Qt::ClickFocus);
    // A second OnClick on the same field replaces its earlier action.
    clickActions_[field] = std::move(action);
    field->installEventFilter(this);
}

QPushButton* CMyPropertyPage::RecordButton() {
    auto* button = new QPushButton(tr("Calibration &Record"), this);
    WithId(button, kRecordButton);
    button->setToolTip(tr("Opens the record of completed calibrations"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (openRecord_)
            openRecord_();
    });
    return button;
}

bool CMyPropertyPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto found = clickActions_.find(watched);
        if (found != clickActions_.end()) {
            // The action runs as a job and the release is swallowed. If another job runs, the
            // click is simply dropped.
            Step(found->second);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SetFieldText(QLineEdit* field, const std::string& text) {
    // trimmed strips whitespace at both ends, so "    12.500" becomes "12.500".
    field->setText(QString::fromStdString(text).trimmed());
}

}  // namespace kestrune::iocal
