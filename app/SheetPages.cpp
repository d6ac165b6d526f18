#include "app/SheetPages.h"

#include <QDir>
#include <QStandardPaths>

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"

namespace kestrune {

namespace {

// Where the System Config tab keeps the settings as read before each write.
std::string SystemBackupFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Fernshade/backups")).toStdString();
}

}  // namespace

std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet) {
    (void)sheet;
    CVARNEXApp& app = *CVARNEXApp::Instance();
    // One line per tab, in tab order. Each page is replaced by its own class as it is built.
    return {
        new CSystemConfigMultiPage(*app.GetDevice(), app.Jobs(), app.Messages(),
                                   SystemBackupFolder()),
        new CMyPropertyPage(ctl::kRadioConfigDialog, QStringLiteral("Radio Config")),
        new CMyPropertyPage(ctl::kNetworkViewDialog, QStringLiteral("Network View")),
        new CMyPropertyPage(ctl::kPcPortDialog, QStringLiteral("PC Port")),
        new CMyPropertyPage(ctl::kFlashLoaderDialog, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(ctl::kPicLoaderDialog, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(ctl::kTestDialog, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
