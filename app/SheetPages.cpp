#include "app/SheetPages.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/console/MyCommDialog.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"

namespace kestrune {

namespace {

// Where the System Config and Radio Config tabs keep what they read before each write: the
// "backups" folder beside the profile.
std::filesystem::path BackupFolder() {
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
                                   BackupFolder().string()),
        new CRadioConfigMultiPage(*app.GetDevice(), app.Jobs(), app.Messages(), app.GetProfile(),
                                  BackupFolder()),
        new CMyPropertyPage(ctl::kNetworkViewDialog, QStringLiteral("Network View")),
        new MyCommDialog(*app.GetDevice(), app.GetProfile(), app.Messages(), app.Jobs()),
        new CMyPropertyPage(ctl::kFlashLoaderDialog, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(ctl::kPicLoaderDialog, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(ctl::kTestDialog, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
