#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

#include "calibration/ComDiagModel.h"

namespace kestrune::iocal {

// "Com Parameters": the PC port, the two search check boxes and the I/O client's Modbus
// interface as last read. OK saves through the model; the caller then connects.
class CComDiagDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 101;
    static constexpr int kPort = 1001, kAutoBaud = 1057, kAutoPort = 1058, kOk = 1, kCancel = 1060;
    CComDiagDlg(CComDiagModel& model, QWidget* parent = nullptr);

private:
    void accept() override;
    CComDiagModel& model_;
    QComboBox* port_;
    QCheckBox* autoBaud_;
    QCheckBox* autoPort_;
};

// The about box: the program's name and version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 100;
    static constexpr const char* kVersionText = "Version 1.3.1";
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The help topic of the program's contents page; the pages' topics follow it
// (CMyPropertyPage::HelpContext).
inline constexpr int kHelpContents = 1850;

}  // namespace kestrune::iocal
