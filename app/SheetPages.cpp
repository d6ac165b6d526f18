#include "app/SheetPages.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/CPlaceholderPage.h"
#include "app/pages/console/MyCommDialog.h"
#include "app/pages/linktest/CTestPage.h"
#include "app/pages/loaders/CFsloaderStep.h"
#include "app/pages/loaders/CPicLoaderPage.h"
#include "app/pages/netview/CNetworkViewPage.h"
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
    // One line per tab, in tab order. The radio tab saves and loads the System Config tab's
    // settings with its .cfg files and reads the device through it.
    auto* system = new CSystemConfigMultiPage(*app.GetDevice(), app.Jobs(), app.Messages(),
                                              BackupFolder().string());
    auto* radio = new CRadioConfigMultiPage(*app.GetDevice(), app.Jobs(), app.Messages(),
                                            app.GetProfile(), BackupFolder());
    radio->AttachSystemConfig(system->SettingsPart(), system->DeviceRead());
    return {
        system,
        radio,
        new CNetworkViewPage(app),
        new MyCommDialog(*app.GetDevice(), app.GetProfile(), app.Messages(), app.Jobs()),
        new CFsloaderStep(*app.GetDevice(), app.Jobs(), app.GetProfile()),
        new CPicLoaderPage(*app.GetDevice(), app.Jobs(), app.GetProfile()),
        new CTestPage(app),
    };
}

}  // namespace kestrune
