#include <QAbstractButton>
#include <QObject>

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/demo/DemoTour.h"
#include "app/demo/LoaderTourSteps.h"
#include "app/demo/PageTourSteps.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"

namespace kestrune {

namespace {

// Reads the radio on the Radio Config tab.
void ReadRadio(CVARNEXApp& app, TourStepDone done) {
    auto* radio = dynamic_cast<CRadioConfigMultiPage*>(app.GetMainSheet()->Page(1));
    if (!radio || !radio->Read()) {
        done(false, nullptr);
        return;
    }
    WhenJobsIdle(app, &app, [done] { done(true, nullptr); });
}

// Writes the radio's settings as read: the tab ends with its confirmation.
void WriteRadio(CVARNEXApp& app, TourStepDone done) {
    auto* radio = dynamic_cast<CRadioConfigMultiPage*>(app.GetMainSheet()->Page(1));
    if (!radio || !radio->Write()) {
        done(false, nullptr);
        return;
    }
    WhenJobsIdle(app, &app, [done] { done(true, nullptr); });
}

// Writes the System Config values as read: the tab ends with its confirmation.
void WriteSystemConfig(CVARNEXApp& app, TourStepDone done) {
    QWidget* page = app.GetMainSheet()->Page(0);
    auto* write =
        page ? qobject_cast<QAbstractButton*>(FindControl(page, ctl::kSystemWriteButton)) : nullptr;
    if (!write || !write->isEnabled()) {
        done(false, nullptr);
        return;
    }
    write->click();
    WhenJobsIdle(app, &app, [done] { done(true, nullptr); });
}

}  // namespace

std::vector<TourStep> DemoTourSteps() {
    return {
        {0, "-sysconfig-written", WriteSystemConfig},
        {1, "-radio", ReadRadio},
        {1, "-radio-written", WriteRadio},
        {1, "-eeprom", ShowEepromWithPendingEdit},  // PageTourSteps.cpp from here
        {2, "-netview", SearchForHosts},
        {3, "-pcport", TypeInTerminalMode},
        {6, "-test", RunPatternTest},
        {4, "-flash", FlashLoadTourStep},
        {5, "-pic", PicLoadTourStep},
    };
}

}  // namespace kestrune
