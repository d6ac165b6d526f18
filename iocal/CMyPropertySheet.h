#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <string>
#include <vector>

#include "device/UserInterface.h"
#include "shell/PageTabs.h"

namespace kestrune::iocal {

class CMyPropertyPage;

// The calibration sheet: the pages as tabs and the row under them with the blue status text
// and the Exit, Connect and Help buttons. A page is deactivated when left and activated when
// shown, once no device work runs (WaitFor).
class CMyPropertySheet : public QWidget, public StatusLine {
    Q_OBJECT
public:
    static constexpr int kStatus = 104, kExit = 105, kConnect = 107, kHelp = 9;
    explicit CMyPropertySheet(QWidget* parent = nullptr);
    void AddPage(CMyPropertyPage* page);
    // A page chosen while a job of jobs runs is activated once it has ended.
    void WaitFor(JobRunner& jobs);
    CMyPropertyPage* CurrentPage() const;
    CMyPropertyPage* Page(int index) const;
    int PageCount() const { return tabs_->count(); }
    void SetStatus(const std::string& text) override;
    QString StatusText() const { return status_->text(); }
    QPushButton* ExitButton() const { return exit_; }
    QPushButton* ConnectButton() const { return connect_; }
    QPushButton* HelpButton() const { return help_; }
    QTabWidget* Tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
    QLabel* status_;
    QPushButton* exit_;
    QPushButton* connect_;
    QPushButton* help_;
    PageTabs* pageTabs_;
};

}  // namespace kestrune::iocal
