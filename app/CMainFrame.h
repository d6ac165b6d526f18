#pragma once

#include <QMainWindow>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/Profile.h"

namespace Ui {
class MainFrame;
}

namespace kestrune {

// The profile value "WindowPlacement" of section "Settings": "%d %d %d %d" with the bottom,
// left, right and top edges of the main window in screen pixels; all 0 when never saved.
struct WindowPlacement {
    int bottom = 0;
    int left = 0;
    int right = 0;
    int top = 0;

    bool IsSet() const { return bottom != 0 || left != 0 || right != 0 || top != 0; }
    QRect Rect() const { return QRect(left, top, right - left, bottom - top); }
    static WindowPlacement FromRect(const QRect& rect);
    std::string Text() const;
};
inline constexpr const char* kWindowPlacementKey = "WindowPlacement";
// Values beyond any screen (over a million pixels from the origin) or a rectangle without
// area are ignored: the placement reads as never saved, and ignored (when given) says why.
WindowPlacement ReadWindowPlacement(const Profile& profile, std::string* ignored = nullptr);
// The stored rectangle as it may go on the screens (their available areas): its size bounded
// by the largest screen; none when too little of it (its top edge, where it is moved from)
// would be on any screen, so that a window is never put out of sight.
std::optional<QRect> PlaceOnScreens(const QRect& stored, const QList<QRect>& screens);
bool WriteWindowPlacement(Profile& profile, const WindowPlacement& placement);

// The main window: menu, the area the main sheet lives in, the size limits (the width stays
// the fitted width, the height between 300 pixels and the start-up height), the saved
// placement, F1 help, and the timer that starts the first connection search once the window
// is on screen.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 300;
    static constexpr int kConnectTimerMs = 100;

    explicit CMainFrame(Profile& profile, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Where the main sheet is placed.
    QWidget* SheetArea() const;

    // Sizes the window to fit its sheet and fixes the size limits from that size; then moves
    // it to the saved placement, if any.
    void FitToSheet();
    int MinWidth() const { return minWidth_; }
    int MaxWidth() const { return maxWidth_; }
    int MinHeight() const { return minHeight_; }
    int MaxHeight() const { return maxHeight_; }

    // Starts the 100 ms timer whose first tick while the window is visible runs onFirstTick.
    void StartConnectTimer(std::function<void()> onFirstTick);

    // Moves the window to the stored "WindowPlacement", if any; FitToSheet does it, and the
    // program again once the window is shown and its frame is known.
    void ApplyPlacement();
    // Writes "WindowPlacement" from the window's normal (restored) rectangle, frame included.
    void SavePlacement();
    // Empty, or why the stored placement was not used (out of range, off every screen).
    const std::string& PlacementNote() const { return placementNote_; }

    // Asked before the window closes (Exit, the File menu, the window's own button): false keeps
    // it open; whoever said so closes it again when it may go.
    void SetCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

signals:
    void HelpTopicsRequested();
    void AboutRequested();
    // F1 with the focus on widget (null: no focus).
    void ContextHelpRequested(QWidget* widget);
    // The window was closed (Exit, the File menu or the window's own button).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::MainFrame> ui_;
    Profile& profile_;
    QTimer connectTimer_;
    std::function<void()> onFirstTick_;
    std::function<bool()> closeGuard_;
    int minWidth_ = 0;
    int maxWidth_ = 0;
    int minHeight_ = kMinHeight;
    int maxHeight_ = 0;
    bool placementSaved_ = false;
    std::string placementNote_;
};

}  // namespace kestrune
