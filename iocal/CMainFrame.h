#pragma once

#include <QAction>
#include <QMainWindow>

#include "link/Profile.h"

namespace kestrune::iocal {

// The calibration program's top-level window: the menu, a fixed size that holds the sheet,
// and "WindowPlacement" (the normal rectangle, frame included) written when it closes.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kCommunication = 32778, kSeparator = 32781, kSave = 32782, kExit = 57665,
                         kHelpTopics = 57667, kAbout = 57664;
    explicit CMainFrame(Profile& profile, QWidget* parent = nullptr);
    // Holds the sheet at (2, 2) of the client area, fits the frame round it, then moves it to
    // the stored position unless the stored four numbers add up to 0.
    void SetSheet(QWidget* sheet);
    QAction* Action(int id) const;

signals:
    void CommunicationRequested();
    void HelpTopicsRequested();
    void AboutRequested();
    // The window is about to close; the handler may do the last device work (the break).
    void Closing();
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddAction(QMenu* menu, int id, const QString& text);
    void SavePlacement();

    Profile& profile_;
    bool closed_ = false;
};

}  // namespace kestrune::iocal
