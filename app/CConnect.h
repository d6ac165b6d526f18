#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "link/Profile.h"

namespace Ui {
class ConnectDialog;
}

namespace kestrune {

class CMainFrame;
class CMyPropertySheet;

// The "please wait" dialog of start-up. Shown modally where the main window will stand; its
// first timer tick while it is visible builds the main sheet (and with it every page) inside
// the main window, then it closes.
class CConnect : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;

    CConnect(CMyPropertySheet& sheet, CMainFrame& frame, const Profile& profile,
             QWidget* parent = nullptr);
    ~CConnect() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTick();

    std::unique_ptr<Ui::ConnectDialog> ui_;
    CMyPropertySheet& sheet_;
    CMainFrame& frame_;
    QTimer timer_;
    bool done_ = false;
};

}  // namespace kestrune
