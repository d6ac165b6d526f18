#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/CMyPropertyPage.h"
#include "app/CMyToolTipCtrl.h"
#include "app/SheetPages.h"
#include "device/CopyConfigJob.h"
#include "device/PageHooks.h"
#include "users/AccessLevel.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace Ui {
class PropertySheet;
}

namespace kestrune {

class PageTabs;

// The tabbed main sheet that fills the main window: the seven pages, and below them the status
// line, the user level list, Copy Config with its choice, Connect, Exit and Help. Pages show or
// hide the shared buttons through it (SheetButtons); what the sheet and its pages use of the
// program is handed to them when they are made (SheetServices).
class CMyPropertySheet : public QWidget, public SheetButtons {
    Q_OBJECT
public:
    // The object exists from start-up; its window and pages are made by Create.
    explicit CMyPropertySheet(SheetServices services, SheetPageFactory pages = CreateSheetPages);
    ~CMyPropertySheet() override;

    // Builds the controls and the pages as a child of parent, restricts the pages, adds the
    // tool tips, activates every page once and leaves the first one shown.
    void Create(QWidget* parent);
    bool IsCreated() const { return created_; }

    // "Status: " followed by text, painted at once.
    void SetStatus(const QString& text);
    QString StatusText() const;
    void ShowCopyConfig(bool show) override;
    void EnableCopyConfig(bool enable) override;
    void ShowConnectButton(bool show) override;
    void EnableConnectButton(bool enable);
    // Connect, or Stop while the connection search runs; the text, tool tip and state follow
    // the job runner.
    void UpdateConnectButton();

    SystemConfigHooks* GetSystemConfigPage() const;
    RadioConfigHooks* GetRadioConfigPage() const;
    ConsoleHooks* GetPcPortPage() const;
    // True when the PC Port tab is the one shown.
    bool IsPcPortActive() const;

    int PageCount() const { return static_cast<int>(pages_.size()); }
    CMyPropertyPage* Page(int index) const;
    CMyPropertyPage* ActivePage() const;
    void SetActivePage(int index);

    // A help request (F1) from a control of the sheet: the topic of the first control up from
    // it that carries a number, when that number has one; anything else goes to the active page.
    void HelpRequest(QWidget* from);

    AccessLevel Level() const { return level_; }
    QTabWidget* Tabs() const;
    // The sheet's own control with that controlId, or null.
    QWidget* Control(int controlId) const;

    static constexpr const char* kNotRespondingText = kestrune::kNotRespondingText;
    static constexpr const char* kFamilyMismatchText = kestrune::kFamilyMismatchText;
    static constexpr const char* kCopyUnavailableText =
        "Copy Config needs the System Config and Radio Config pages, which this version of the "
        "program does not have yet.";

private:
    void AddToolTips();
    void HandToPages(AccessLevel level);
    void OnLevelChanged(int index);
    void OnCopyConfig();
    template <class Hooks>
    Hooks* FindPage() const;

    SheetServices services_;
    SheetPageFactory pageFactory_;
    std::unique_ptr<Ui::PropertySheet> ui_;
    std::vector<CMyPropertyPage*> pages_;
    CMyToolTipCtrl toolTips_;
    AccessLevel level_ = AccessLevel::Restricted;
    bool created_ = false;
    bool connectWanted_ = true;
    bool copyWanted_ = true;
    // A page made the shown tab while a job runs is activated once the job has ended: its
    // activation reads the device record and the radio form, which the job may be changing.
    PageTabs* tabs_ = nullptr;
    // Keeps Copy Config with its choice and the level list disabled while a job runs.
    class Binder* busyControls_ = nullptr;
};

}  // namespace kestrune
