#pragma once

#include <QScrollArea>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/CMyToolTipCtrl.h"

namespace kestrune {

// Asked before closing the program stops a firmware load (the load's job carries it).
inline constexpr const char* kStopFirmwareLoadQuestion =
    "A firmware load is in progress. Stop it and leave the device in its boot loader?";

// The main sheet's shared buttons (Copy Config with its choice, Connect) as a page sees them.
class SheetButtons {
public:
    virtual ~SheetButtons() = default;
    virtual void ShowCopyConfig(bool show) = 0;
    virtual void EnableCopyConfig(bool enable) = 0;
    virtual void ShowConnectButton(bool show) = 0;
};

// The base of every tab of the main sheet. A page is laid out in three bands: controls fixed at
// the top, a scrolled middle, and controls fixed at the bottom. The middle is either the page's
// own content (Content(), what a simple page fills from its .ui file) with the page's scroll
// bar, or a stack of embedded child dialogs, each with its own scroll bar, of which one is shown
// at a time. Scroll bars show only while part of the content lies outside the visible area.
class CMyPropertyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollBarId = 1247;

    // dialogId: the page's dialog number (its controlId, which help routing uses); caption:
    // the tab text.
    CMyPropertyPage(int dialogId, const QString& caption, QWidget* parent = nullptr);
    ~CMyPropertyPage() override;

    int DialogId() const { return dialogId_; }
    const QString& Caption() const { return caption_; }

    // The area a page fills with its own controls; it scrolls under the page's bar.
    QWidget* Content() const { return content_; }
    // The scroll bar of the page's own content.
    QScrollBar* PageScrollBar() const;

    // Embeds an already created child dialog; the first one replaces the page's own content
    // in the middle band. The child keeps its width; its height follows the page.
    void AddScrolledWindow(QWidget* child);
    int ScrolledWindowCount() const { return static_cast<int>(children_.size()); }
    QScrollArea* ScrolledArea(int index) const;
    // Moves a control of the page (by controlId, or the widget itself) into the top or the
    // bottom band. False when the page has no such control.
    bool AddTopControl(int controlId);
    bool AddBottomControl(int controlId);
    void AddTopControl(QWidget* control);
    void AddBottomControl(QWidget* control);

    // Makes the page delta pixels taller (negative: shorter); used when the page is not
    // managed by the sheet's layout.
    void SetHeightDelta(int delta);

    // Shows the embedded child at index and hides the others. The child's activation result
    // (OnSetActive when the child is a page), or true when there are no children.
    virtual bool ShowSubWindow(int index);
    int ShownIndex() const { return shownIndex_; }

    // The page became the shown tab; false refuses.
    virtual bool OnSetActive() { return true; }
    // The page is about to be left; false keeps it shown.
    virtual bool OnKillActive() { return true; }
    // Help for the page when no control of it has a topic: topic 44.
    virtual void OnHelp();
    // The device work the page still owes when the program closes (a device it holds in its
    // boot loader goes back to its application): run as a job before the port is closed and
    // the pages go. Empty: none. Asked on the window's thread; the work runs on the worker.
    virtual std::function<int()> ClosingWork() { return {}; }

    CMyToolTipCtrl& ToolTips() { return toolTips_; }

    // The sheet's shared buttons, handed over by the sheet the page is added to; null while
    // the page lives without one (page tests build pages on their own).
    void SetSheetButtons(SheetButtons* buttons) { sheetButtons_ = buttons; }
    SheetButtons* Buttons() const { return sheetButtons_; }

    // Room for the whole content without scrolling, and never less than the utility's usual
    // page size, so that the main window opens at a size where every page fits.
    QSize sizeHint() const override;
    static constexpr int kDesignWidth = 640;
    static constexpr int kDesignHeight = 470;

signals:
    // Asks the program's help window to show topic.
    void HelpTopicRequested(int topic);

private:
    QScrollArea* MakeScrollArea(QWidget* inside);

    int dialogId_;
    QString caption_;
    QVBoxLayout* layout_;
    QWidget* top_;
    QWidget* bottom_;
    QStackedWidget* middle_;
    QScrollArea* contentArea_;
    QWidget* content_;
    std::vector<QScrollArea*> children_;
    int shownIndex_ = 0;
    CMyToolTipCtrl toolTips_;
    SheetButtons* sheetButtons_ = nullptr;
};

}  // namespace kestrune
