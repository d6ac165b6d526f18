/*
 * Builds the About dialog from its designed form, then adds the program icon at 32 by 32 pixels
 * and a version line ending in kVersion.
 */
#include "app/CAboutDlg.h"

#include <QIcon>

#include "kestrune/Version.h"
#include "ui_About.h"

namespace kestrune {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(new Ui::AboutDialog) {
    ui_->setupUi(this);
    ui_->icon->setPixmap(QIcon(QStringLiteral(":/icons/kestrune.xpm")).pixmap(32, 32));
    ui_->versionText->setText(QStringLiteral("Kestrune Wireless Utility, Version ") +
                              QString::fromLatin1(kVersion));
}

CAboutDlg::~CAboutDlg() = default;

}  // namespace kestrune
