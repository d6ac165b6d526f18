/*
 * Lays out the sheet: a tab widget over a row holding the status label and the Exit, Connect and
 * Help buttons. Tab changes reach the pages through PageTabs, using two callbacks: one deactivates
 * the page at the given index and always allows the change, the other activates the page at the
 * given index. WaitFor passes the job runner on to PageTabs. AddPage hands PageTabs the current
 * index after each added tab.
 */
#include "iocal/CMyPropertySheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "iocal/CMyPropertyPage.h"
#include "iocal/ValueDialogs.h"

namespace kestrune::iocal {

CMyPropertySheet::CMyPropertySheet(QWidget* parent) : QWidget(parent) {
    tabs_ = new QTabWidget;
    status_ = new QLabel(tr("Status: "));
    WithId(status_, kStatus);
    status_->setStyleSheet(QStringLiteral("color: blue"));
    exit_ = new QPushButton(tr("Exit"));
    WithId(exit_, kExit);
    connect_ = new QPushButton(tr("Connect"));
    WithId(connect_, kConnect);
    help_ = new QPushButton(tr("Help"));
    WithId(help_, kHelp);
    // The status text is two and a half times as wide as the Help button.
    status_->setMinimumWidth(help_->sizeHint().width() * 5 / 2);
    // The width minimum set above truncates: a Help hint 75 pixels wide gives 75 * 5 / 2 = 187.
    auto* row = new QHBoxLayout;
    // A stretch of 1 gives the status label all the spare width in the row.
    row->addWidget(status_, 1);
    row->addWidget(exit_);
    row->addSpacing(4);
    row->addWidget(connect_);
    row->addSpacing(4);
    row->addWidget(help_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    layout->addLayout(row);
    pageTabs_ = new PageTabs(
        *tabs_,
        [this](int index) {
            // Page returns nullptr for an out-of-range index or a tab that is not a
            // CMyPropertyPage, and such an index is skipped.
            if (CMyPropertyPage* page = Page(index))
                page->Deactivate();
            // Always true, so leaving a page is never refused here.
            return true;
        },
        [this](int index) {
            if (CMyPropertyPage* page = Page(index))
                page->Activate();
        },
        this);
}

void CMyPropertySheet::WaitFor(JobRunner& jobs) {
    pageTabs_->WaitFor(jobs);
}

void CMyPropertySheet::AddPage(CMyPropertyPage* page) {
    // Blocking signals keeps the current-tab change that addTab can cause (the first tab becomes
    // current) from reaching listeners. Start is then given the current index explicitly.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(page, page->Caption());
    pageTabs_->Start(tabs_->currentIndex());
}

CMyPropertyPage* CMyPropertySheet::CurrentPage() const {
    return qobject_cast<CMyPropertyPage*>(tabs_->currentWidget());
}

CMyPropertyPage* CMyPropertySheet::Page(int index) const {
    return qobject_cast<CMyPropertyPage*>(tabs_->widget(index));
}

void CMyPropertySheet::SetStatus(const std::string& text) {
    // Every status text is shown with the "Status: " prefix.
    status_->setText(tr("Status: ") + QString::fromStdString(text));
}

}  // namespace kestrune::iocal
