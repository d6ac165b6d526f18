#pragma once

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"

namespace kestrune::sheet_buttons {

// The main sheet the pages share their buttons with; null while a page lives without one (page
// tests build pages on their own).
inline CMyPropertySheet* MainSheet() {
    CVARNEXApp* app = CVARNEXApp::Instance();
    return app ? app->GetMainSheet() : nullptr;
}

// A configuration tab became active: Copy Config and its choice shown and enabled, Connect shown.
inline void ConfigTabActivated() {
    if (CMyPropertySheet* sheet = MainSheet()) {
        sheet->ShowCopyConfig(true);
        sheet->EnableCopyConfig(true);
        sheet->ShowConnectButton(true);
    }
}

// A configuration tab is left: Copy Config and its choice disabled (they stay shown).
inline void ConfigTabLeft() {
    if (CMyPropertySheet* sheet = MainSheet())
        sheet->EnableCopyConfig(false);
}

// Any other tab became active: Copy Config and its choice hidden, Connect as the tab wants it.
inline void OtherTabActivated(bool showConnect) {
    if (CMyPropertySheet* sheet = MainSheet()) {
        sheet->ShowCopyConfig(false);
        sheet->ShowConnectButton(showConnect);
    }
}

}  // namespace kestrune::sheet_buttons
