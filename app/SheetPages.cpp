#include "app/SheetPages.h"

#include <QDir>
#include <QStandardPaths>

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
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
        new CMyPropertyPage(11236, QStringLiteral("Radio Config")),
        new CMyPropertyPage(11231, QStringLiteral("Network View")),
        new CMyPropertyPage(130, QStringLiteral("PC Port")),
        new CMyPropertyPage(11229, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(235, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(175, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
