#include "app/SheetPages.h"

#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/ControlIds.h"

namespace kestrune {

std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet) {
    (void)sheet;
    // One line per tab, in tab order. Each page is replaced by its own class as it is built.
    return {
        new CMyPropertyPage(ctl::kSystemConfigDialog, QStringLiteral("System Config")),
        new CMyPropertyPage(ctl::kRadioConfigDialog, QStringLiteral("Radio Config")),
        new CMyPropertyPage(ctl::kNetworkViewDialog, QStringLiteral("Network View")),
        new CMyPropertyPage(ctl::kPcPortDialog, QStringLiteral("PC Port")),
        new CMyPropertyPage(ctl::kFlashLoaderDialog, QStringLiteral("Flash Loader")),
        new CMyPropertyPage(ctl::kPicLoaderDialog, QStringLiteral("PIC Loader")),
        new CMyPropertyPage(ctl::kTestDialog, QStringLiteral("Test")),
    };
}

}  // namespace kestrune
