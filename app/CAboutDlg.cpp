#include "app/CAboutDlg.h"

#include <QIcon>

#include "ui_About.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace kestrune {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(new Ui::AboutDialog) {
    ui_->setupUi(this);
    ui_->icon->setPixmap(QIcon(QStringLiteral(":/icons/kestrune.xpm")).pixmap(32, 32));
    ui_->versionText->setText(QStringLiteral("Kestrune Wireless Utility, Version ") +
                              QStringLiteral(KESTRUNE_VERSION));
}

CAboutDlg::~CAboutDlg() = default;

}  // namespace kestrune
