#include "app/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <sstream>

#include "shell/WindowFrame.h"
#include "ui_MainFrame.h"

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";

}  // namespace

WindowPlacement WindowPlacement::FromRect(const QRect& rect) {
    WindowPlacement p;
    p.left = rect.x();
    p.top = rect.y();
    p.right = rect.x() + rect.width();
    p.bottom = rect.y() + rect.height();
    return p;
}

std::string WindowPlacement::Text() const {
    return std::to_string(bottom) + ' ' + std::to_string(left) + ' ' + std::to_string(right) + ' ' +
           std::to_string(top);
}

WindowPlacement ReadWindowPlacement(const Profile& profile, std::string* ignored) {
    const std::string text = profile.GetProfileString(kSection, kWindowPlacementKey, "0 0 0 0");
    std::istringstream in(text);
    // Numbers that do not parse stay 0, as a scan of "%d %d %d %d" leaves them.
    long long edges[4] = {0, 0, 0, 0};
    for (long long& edge : edges)
        if (!(in >> edge))
            break;
    // Edges this far out belong to no screen, and their differences would overflow.
    constexpr long long kLimit = 1'000'000;
    for (long long edge : edges) {
        if (edge < -kLimit || edge > kLimit) {
            if (ignored)
                *ignored = "The saved window placement \"" + text +
                           "\" is beyond any screen and was ignored";
            return {};
        }
    }
    WindowPlacement p;
    p.bottom = static_cast<int>(edges[0]);
    p.left = static_cast<int>(edges[1]);
    p.right = static_cast<int>(edges[2]);
    p.top = static_cast<int>(edges[3]);
    // A rectangle without area cannot be a window's; treat it as not saved.
    if (p.right <= p.left || p.bottom <= p.top)
        return {};
    return p;
}

std::optional<QRect> PlaceOnScreens(const QRect& stored, const QList<QRect>& screens) {
    // Enough of the window's top to grab it by its title bar.
    constexpr int kGrabWidth = 100;
    constexpr int kGrabHeight = 30;
    QSize largest;
    for (const QRect& screen : screens)
        largest = largest.expandedTo(screen.size());
    QRect placed(stored.topLeft(), stored.size().boundedTo(largest));
    const QRect top(placed.left(), placed.top(), placed.width(), kGrabHeight);
    for (const QRect& screen : screens) {
        const QRect visible = screen.intersected(top);
        if (visible.width() >= std::min(kGrabWidth, placed.width()) &&
            visible.height() >= std::min(kGrabHeight, placed.height()))
            return placed;
    }
    return std::nullopt;
}

bool WriteWindowPlacement(Profile& profile, const WindowPlacement& placement) {
    return profile.WriteProfileString(kSection, kWindowPlacementKey, placement.Text());
}

CMainFrame::CMainFrame(Profile& profile, QWidget* parent)
    : QMainWindow(parent), ui_(new Ui::MainFrame), profile_(profile) {
    ui_->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/kestrune.xpm")));
    connect(ui_->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui_->actionHelpTopics, &QAction::triggered, this, &CMainFrame::HelpTopicsRequested);
    connect(ui_->actionAbout, &QAction::triggered, this, &CMainFrame::AboutRequested);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this,
            [this] { emit ContextHelpRequested(QApplication::focusWidget()); });
    connectTimer_.setInterval(kConnectTimerMs);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        connectTimer_.stop();
        if (onFirstTick_)
            onFirstTick_();
    });
}

CMainFrame::~CMainFrame() {
    SavePlacement();
}

QWidget* CMainFrame::SheetArea() const {
    return ui_->centralArea;
}

void CMainFrame::FitToSheet() {
    // The fitted size: the sheet's own size plus the 2-pixel margin round it and the menu.
    centralWidget()->layout()->activate();
    QSize fitted = sizeHint().expandedTo(minimumSizeHint());
    // Never taller than the screen leaves room for: the pages scroll instead.
    if (const QScreen* screen = this->screen()) {
        const int available = screen->availableGeometry().height() - 40;
        if (available >= kMinHeight)
            fitted.setHeight(std::min(fitted.height(), available));
    }
    minWidth_ = maxWidth_ = fitted.width();
    maxHeight_ = fitted.height();
    minHeight_ = std::min(kMinHeight, maxHeight_);
    setMinimumSize(minWidth_, minHeight_);
    setMaximumSize(maxWidth_, maxHeight_);
    resize(fitted);

    ApplyPlacement();
}

void CMainFrame::ApplyPlacement() {
    const WindowPlacement placement = ReadWindowPlacement(profile_, &placementNote_);
    if (!placement.IsSet())
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const std::optional<QRect> fitted = PlaceOnScreens(placement.Rect(), screens);
    if (!fitted) {
        placementNote_ = "The saved window placement \"" + placement.Text() +
                         "\" is off every screen and was ignored";
        return;
    }
    // The stored rectangle includes the frame: the window's outer edge goes to its top-left
    // corner, and the inside gets the rest once the frame's own size is known.
    const QRect rect = *fitted;
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    move(rect.topLeft());
    resize(rect.size() - frameExtra);  // the size limits keep the width and bound the height
}

void CMainFrame::StartConnectTimer(std::function<void()> onFirstTick) {
    onFirstTick_ = std::move(onFirstTick);
    connectTimer_.start();
}

void CMainFrame::SavePlacement() {
    if (placementSaved_ || maxHeight_ == 0)
        return;
    placementSaved_ = true;
    WriteWindowPlacement(profile_, WindowPlacement::FromRect(NormalFrameRect(*this)));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    SavePlacement();
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

}  // namespace kestrune
