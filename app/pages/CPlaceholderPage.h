#pragma once

#include "app/CMyPropertyPage.h"
#include "app/pages/SheetButtons.h"

namespace kestrune {

// A tab whose page is not built yet: an empty page that still sets the main sheet's shared
// buttons on activation as the finished page will (Copy Config hidden, Connect as given).
class CPlaceholderPage : public CMyPropertyPage {
public:
    CPlaceholderPage(int dialogId, const QString& caption, bool showConnect,
                     QWidget* parent = nullptr)
        : CMyPropertyPage(dialogId, caption, parent), showConnect_(showConnect) {}

    bool OnSetActive() override {
        sheet_buttons::OtherTabActivated(Buttons(), showConnect_);
        return CMyPropertyPage::OnSetActive();
    }

private:
    bool showConnect_;
};

}  // namespace kestrune
