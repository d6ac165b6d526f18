/*
 * Builds the program's main window: a fixed-size frame whose File and Help menus pass their
 * commands on as signals, and which holds the sheet handed to SetSheet. Each menu action is tagged
 * with a "controlId" property, so Action(id) can find it again by scanning the window's child
 * actions. SetSheet must come after construction, because it sizes the frame around the sheet and
 * then moves it. Only the first close emits Closing and writes the placement to the profile; every
 * close is accepted and emits Closed.
 */
#include "iocal/CMainFrame.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "calibration/CommProfile.h"
#include "shell/WindowFrame.h"

namespace kestrune::iocal {

CMainFrame::CMainFrame(Profile& profile, QWidget* parent) : QMainWindow(parent), profile_(profile) {
    setWindowTitle(tr("Kestrune I/O Calibration"));
    // The flags leave out a maximize button. The fixed size itself is set later, in SetSheet.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QMenu* file = menuBar()->addMenu(tr("&File"));
    connect(AddAction(file, kCommunication, tr("Communication")), &QAction::triggered, this,
            &CMainFrame::CommunicationRequested);
    // The separator is a disabled action with dashed text, not a real menu separator, so it
    // carries an id like the other entries.
    AddAction(file, kSeparator, QStringLiteral("-----------------"))->setEnabled(false);
    // Save is added disabled, and this constructor connects nothing to it.
    AddAction(file, kSave, tr("Save"))->setEnabled(false);
    // Exit closes the window, so it goes through closeEvent just like the title-bar close button.
    connect(AddAction(file, kExit, tr("E&xit")), &QAction::triggered, this, &QWidget::close);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(AddAction(help, kHelpTopics, tr("&Help Topics")), &QAction::triggered, this,
            &CMainFrame::HelpTopicsRequested);
    connect(AddAction(help, kAbout, tr("&About KestruneIoCal...")), &QAction::triggered, this,
            &CMainFrame::AboutRequested);
}

QAction* CMainFrame::AddAction(QMenu* menu, int id, const QString& text) {
    QAction* action = menu->addAction(text);
    // Storing the id as a dynamic property lets Action look the action up by the numeric ids the
    // class declares.
    action->setProperty("controlId", id);
    return action;
}

QAction* CMainFrame::Action(int id) const {
    // findChildren searches recursively, so it finds actions owned by the menus under the menu
    // bar. The first match wins, and an unknown id gives nullptr.
    for (QAction* action : findChildren<QAction*>())
        if (action->property("controlId").toInt() == id)
            return action;
    return nullptr;
}

void CMainFrame::SetSheet(QWidget* sheet) {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(sheet);
    setCentralWidget(area);
    // The layout is activated before sizeHint is read so that the hint already includes the sheet.
    layout->activate();
    setFixedSize(sizeHint());
    if (const auto position = StoredWindowPosition(profile_))
        move(position->first, position->second);
}

void CMainFrame::SavePlacement() {
    // right and bottom are saved as left plus width and top plus height, one past the last pixel,
    // unlike QRect::right(). For example, left 100 and width 400 give right 500.
    const QRect normal = NormalFrameRect(*this);
    SWindowRect rect;
    rect.left = normal.left();
    rect.top = normal.top();
    rect.right = normal.left() + normal.width();
    rect.bottom = normal.top() + normal.height();
    SaveWindowPlacement(profile_, rect);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // closed_ stops a second close from emitting Closing again (the last device work) or saving
    // the placement again. Closed is still emitted every time.
    if (!closed_) {
        closed_ = true;
        emit Closing();
        SavePlacement();
    }
    event->accept();
    emit Closed();
}

}  // namespace kestrune::iocal
