/*
 * Builds the two value dialogs and the adapter that shows them for jobs. Each widget is tagged
 * with a "controlId" property so it can be found by number. CGetFloatDlg checks its text through
 * CGetFloatModel::Confirm when OK is pressed. CGetReading lets its model take readings and mirrors
 * the model into the widgets after each model call and each timer tick. QtValueDialogs builds each
 * dialog inside worker_.OnWindowThread and hands the answers back through the caller's references.
 */
#include "iocal/ValueDialogs.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/JobRunner.h"

namespace kestrune::iocal {

QWidget* WithId(QWidget* widget, int id) {
    widget->setProperty("controlId", id);
    return widget;
}

// Searches every descendant and returns the first one whose id matches. A widget without the
// property reads as 0.
QWidget* FindControl(const QWidget* root, int id) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->property("controlId").toInt() == id)
            return w;
    return nullptr;
}

namespace {

// The prompt, shown in the dialog as well as in its title bar.
QLabel* PromptLabel(const std::string& prompt) {
    auto* label = new QLabel(QString::fromStdString(prompt));
    WithId(label, CGetFloatDlg::kPrompt);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Where a refused entry says why.
QLabel* ProblemLabel() {
    auto* label = new QLabel;
    WithId(label, CGetFloatDlg::kProblem);
    // Stays hidden until ShowProblem gives it a text.
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Selecting the refused text and focusing the field lets the user type a replacement at once.
void ShowProblem(QLabel* label, QLineEdit* field, const std::string& problem) {
    label->setText(QString::fromStdString(problem));
    label->show();
    field->selectAll();
    field->setFocus();
}

}  // namespace

CGetFloatDlg::CGetFloatDlg(const CGetFloatModel& model, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(model.Caption()));
    setProperty("controlId", kDialogId);
    edit_ = new QLineEdit(QString::fromStdString(model.InitialText()).trimmed());
    WithId(edit_, kEdit);
    problem_ = ProblemLabel();
    auto* ok = new QPushButton(tr("OK"));
    auto* cancel = new QPushButton(tr("Cancel"));
    WithId(ok, kOk);
    WithId(cancel, kCancel);
    // As the default button, OK is pressed by Enter in the field, which leads to accept.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(edit_);
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PromptLabel(model.Caption()));
    layout->addLayout(row);
    layout->addWidget(problem_);
    // The initial text starts out selected, so typing replaces it.
    edit_->selectAll();
}

// Overridden so that a refused text keeps the dialog open. Confirm returns either a value or a
// problem text.
void CGetFloatDlg::accept() {
    const SEntry entry = CGetFloatModel::Confirm(edit_->text().toStdString());
    if (!entry.value) {
        ShowProblem(problem_, edit_, "Not accepted: " + entry.problem);
        return;
    }
    // Stored before closing so that Value() returns it once exec has returned.
    value_ = *entry.value;
    QDialog::accept();
}

CGetReading::CGetReading(CGetReadingModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QString::fromStdString(model.Caption()));
    setProperty("controlId", kDialogId);
    reading_ = new QLabel;
    WithId(reading_, kReading);
    auto* now = new QPushButton(tr("Now"));
    WithId(now, kNow);
    continuous_ = new QCheckBox(tr("Continuous"));
    WithId(continuous_, kContinuous);
    value_ = new QLineEdit(QString::fromStdString(model.InitialText()).trimmed());
    WithId(value_, kValue);
    auto* ok = new QPushButton(tr("OK"));
    auto* cancel = new QPushButton(tr("Cancel"));
    WithId(ok, 1);
    WithId(cancel, 2);
    ok->setDefault(true);

    auto* update = new QGroupBox(tr("Update"));
    auto* updateLayout = new QHBoxLayout(update);
    updateLayout->addWidget(now);
    updateLayout->addWidget(continuous_);
    problem_ = ProblemLabel();
    auto* grid = new QGridLayout(this);
    grid->addWidget(PromptLabel(model.Caption()), 0, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Current Reading:")), 1, 0);
    grid->addWidget(reading_, 1, 1);
    grid->addWidget(update, 2, 0, 1, 2);
    grid->addWidget(value_, 3, 0, 1, 2);
    grid->addWidget(problem_, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 5, 0, 1, 2);

    // The timer is only set up here; Show starts or stops it to follow the model.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        model_.Tick();
        Show();
    });
    connect(now, &QPushButton::clicked, this, [this] {
        model_.Now();
        Show();
    });
    // Uses clicked rather than toggled: setChecked in Show does not emit clicked, so mirroring the
    // model cannot call SetContinuous again.
    connect(continuous_, &QCheckBox::clicked, this, [this](bool on) {
        model_.SetContinuous(on);
        Show();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The timer is started only when it is not active, because start on a running timer would restart
// its one-second interval.
void CGetReading::Show() {
    reading_->setText(QString::fromStdString(model_.ReadingText()));
    continuous_->setChecked(model_.Continuous());
    if (model_.TimerRunning() && !timer_.isActive())
        timer_.start();
    else if (!model_.TimerRunning())
        timer_.stop();
}

// When the first reading fails, Open returns false and the dialog is never shown.
ReadingResult CGetReading::Execute() {
    if (!model_.Open())
        return ReadingResult::ReadingFailed;
    Show();
    value_->selectAll();
    value_->setFocus();
    exec();
    // Stopping the timer after exec means no Tick reaches the model once the dialog has closed.
    timer_.stop();
    return model_.Result();
}

void CGetReading::accept() {
    // The model both checks the text and keeps the accepted value; Problem() says why a text was
    // refused.
    if (!model_.Accept(value_->text().toStdString())) {
        ShowProblem(problem_, value_, "Not accepted: " + model_.Problem());
        return;
    }
    QDialog::accept();
}

bool QtValueDialogs::GetValue(const std::string& prompt, float& value) {
    bool confirmed = false;
    // The model starts from the caller's value. On Cancel, value keeps what it held.
    worker_.OnWindowThread([&] {
        CGetFloatModel model(prompt, value);
        CGetFloatDlg dialog(model, parent_);
        if (dialog.exec() == QDialog::Accepted) {
            value = dialog.Value();
            confirmed = true;
        }
    });
    return confirmed;
}

ReadingResult QtValueDialogs::GetReading(int input, const std::string& prompt, float& value,
                                         float& scaled, float& calibrated, bool continuous) {
    // Stays Cancelled unless the window-thread code assigns it.
    ReadingResult result = ReadingResult::Cancelled;
    worker_.OnWindowThread([&] {
        CGetReadingModel model(device_, status_, input, prompt, value, continuous);
        CGetReading dialog(model, parent_);
        dialog.Execute();
        // The result comes from HandBack, not from Execute. HandBack also writes value, scaled and
        // calibrated for the caller.
        result = model.HandBack(value, scaled, calibrated);
    });
    return result;
}

}  // namespace kestrune::iocal
