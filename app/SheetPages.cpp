#include "app/SheetPages.h"

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/pages/console/MyCommDialog.h"

namespace kestrune {

namespace {

// The PC Port tab works on the program's device; without one (a shell test) the tab stays
// the plain page.
CMyPropertyPage* PcPortPage() {
    CVARNEXApp* app = CVARNEXApp::Instance();
    if (app == nullptr || app->GetDevice() == nullptr)
        return new CMyPropertyPage(130, QStringLiteral("PC Port"));
    return new MyCommDialog(*app->GetDevice(), app->GetProfile(), app->Messages(), app->Jobs());
}

}  // namespace

std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet) {
    (void)sheet;
    // One line per tab, in tab order. Each page is replaced by its own class as it is built.
    return {
        new CMyPropertyPage(168, QStringLiteral("System Config")),
        new CMyPropertyPage(11236, QStringLiteral("Radio Config")),
        new CMyPropertyPage(11231, QStringLiteral("Network View")),
        PcPortPage(),
        new CMyPropertyPage(11229, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(235, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(175, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
