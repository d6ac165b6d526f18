/*
 * Runs the start-up wait dialog. The constructor puts it over the saved main-window rectangle when
 * enough of that would be on a screen, and sets up a timer that showEvent starts. The first tick
 * while the dialog is visible builds the sheet inside the main frame and accepts the dialog. done_
 * keeps that from happening twice.
 */
#include "app/CConnect.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "app/CMainFrame.h"
#include "app/CMyPropertySheet.h"
#include "ui_Connect.h"

namespace kestrune {

CConnect::CConnect(CMyPropertySheet& sheet, CMainFrame& frame, const Profile& profile,
                   QWidget* parent)
    : QDialog(parent), ui_(new Ui::ConnectDialog), sheet_(sheet), frame_(frame) {
    ui_->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/kestrune.xpm")));
    ui_->message->setText(QStringLiteral("Initializing - please wait"));
    const WindowPlacement placement = ReadWindowPlacement(profile);
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const std::optional<QRect> placed =
        placement.IsSet() ? PlaceOnScreens(placement.Rect(), screens) : std::nullopt;
    if (placed) {
        // The stored rectangle is the main window's with its frame: the dialog's outer edge
        // goes to its corner.
        move(placed->topLeft());
        resize(placed->size());
    }
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &CConnect::OnTick);
}

CConnect::~CConnect() = default;

void CConnect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!done_)
        timer_.start();
}

void CConnect::OnTick() {
    if (done_ || !isVisible())
        return;
    done_ = true;
    timer_.stop();
    sheet_.Create(frame_.SheetArea());
    accept();
}

}  // namespace kestrune
