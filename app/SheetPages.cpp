#include "app/SheetPages.h"

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/pages/loaders/CPicLoaderPage.h"

namespace kestrune {

std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet) {
    (void)sheet;
    CVARNEXApp* app = CVARNEXApp::Instance();
    // One line per tab, in tab order. Each page is replaced by its own class as it is built.
    return {
        new CMyPropertyPage(168, QStringLiteral("System Config")),
        new CMyPropertyPage(11236, QStringLiteral("Radio Config")),
        new CMyPropertyPage(11231, QStringLiteral("Network View")),
        new CMyPropertyPage(130, QStringLiteral("PC Port")),
        new CMyPropertyPage(11229, QStringLiteral("Flash Loader")),
        app && app->GetDevice() ? static_cast<CMyPropertyPage*>(new CPicLoaderPage(
                                      *app->GetDevice(), app->Jobs(), app->GetProfile()))
                                : new CMyPropertyPage(235, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(175, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
