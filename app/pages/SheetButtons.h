#pragma once

#include "app/CMyPropertyPage.h"

// What a tab sets of the main sheet's shared buttons as it is shown or left. A page without a
// sheet (buttons null) sets nothing.
namespace kestrune::sheet_buttons {

// A configuration tab became active: Copy Config and its choice shown and enabled, Connect shown.
inline void ConfigTabActivated(SheetButtons* sheet) {
    if (sheet) {
        sheet->ShowCopyConfig(true);
        sheet->EnableCopyConfig(true);
        sheet->ShowConnectButton(true);
    }
}

// A configuration tab is left: Copy Config and its choice disabled (they stay shown).
inline void ConfigTabLeft(SheetButtons* sheet) {
    if (sheet)
        sheet->EnableCopyConfig(false);
}

// Any other tab became active: Copy Config and its choice hidden, Connect as the tab wants it.
inline void OtherTabActivated(SheetButtons* sheet, bool showConnect) {
    if (sheet) {
        sheet->ShowCopyConfig(false);
        sheet->ShowConnectButton(showConnect);
    }
}

}  // namespace kestrune::sheet_buttons
