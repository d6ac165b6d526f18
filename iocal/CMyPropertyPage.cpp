#include "iocal/CMyPropertyPage.h"

#include <QEvent>

#include "iocal/IoWorker.h"
#include "iocal/ValueDialogs.h"

namespace kestrune::iocal {

namespace {
constexpr int kRefreshMs = 1000;
}  // namespace

CMyPropertyPage::CMyPropertyPage(int templateId, const QString& caption, IoWorker& worker,
                                 QWidget* parent)
    : QWidget(parent), worker_(worker), templateId_(templateId), caption_(caption) {
    setProperty("controlId", templateId);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        if (worker_.IsBusy())
            return;  // an exchange runs: this tick is skipped
        Step([this] { Tick(); });
    });
}

int CMyPropertyPage::HelpContext() const {
    switch (templateId_) {
        case 139:
            return 1851;
        case 29182:
            return 1852;
        case 133:
            return 1853;
        default:
            return 1850;
    }
}

bool CMyPropertyPage::Step(std::function<void()> step) {
    return worker_.Run(
        [step = std::move(step)] {
            step();
            return 0;
        },
        [this](int) { Show(); });
}

void CMyPropertyPage::FollowTimer(bool running) {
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
    field->setFocusPolicy(Qt::ClickFocus);
    clickActions_[field] = std::move(action);
    field->installEventFilter(this);
    return field;
}

bool CMyPropertyPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto found = clickActions_.find(watched);
        if (found != clickActions_.end()) {
            Step(found->second);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SetFieldText(QLineEdit* field, const std::string& text) {
    field->setText(QString::fromStdString(text).trimmed());
}

}  // namespace kestrune::iocal
