#include "app/SheetPages.h"

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"

#include <QStandardPaths>

namespace kestrune {

namespace {

// The Radio Config tab over the program's device; the radio's backups live beside the
// profile, in its "backups" folder.
CMyPropertyPage* RadioConfigTab() {
    CVARNEXApp* app = CVARNEXApp::Instance();
    if (!app || !app->GetDevice())
        return new CMyPropertyPage(11236, QStringLiteral("Radio Config"));
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return new CRadioConfigMultiPage(*app->GetDevice(), app->Jobs(), app->Messages(),
                                     app->GetProfile(), folder / "Fernshade" / "backups");
}

}  // namespace

std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet) {
    (void)sheet;
    // One line per tab, in tab order. Each page is replaced by its own class as it is built.
    return {
        new CMyPropertyPage(168, QStringLiteral("System Config")),
        RadioConfigTab(),
        new CMyPropertyPage(11231, QStringLiteral("Network View")),
        new CMyPropertyPage(130, QStringLiteral("PC Port")),
        new CMyPropertyPage(11229, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(235, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(175, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
