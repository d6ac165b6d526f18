/*
 * Lists the tour's steps and defines the System Config and Radio Config actions. Each action
 * starts a job through a page call or a button click and reports only once the job runner is idle
 * again. It fails at once when its page or control is missing or refuses.
 */
#include <QAbstractButton>
#include <QObject>

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/demo/DemoTourSteps.h"
#include "app/demo/LoaderTourSteps.h"
#include "app/demo/PageTourSteps.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"

namespace kestrune {

namespace {

// Reads the radio on the Radio Config tab.
void ReadRadio(CVARNEXApp& app, TourStepDone done) {
    // Tab 1 is Radio Config. A missing page or a false from Read fails the step without waiting.
    auto* radio = dynamic_cast<CRadioConfigMultiPage*>(app.GetMainSheet()->Page(1));
    if (!radio || !radio->Read()) {
        done(false, nullptr);
        return;
    }
    WhenJobsIdle(app.Jobs(), &app, [done] { done(true, nullptr); });
}

// Writes the radio's settings as read: the tab ends with its confirmation.
void WriteRadio(CVARNEXApp& app, TourStepDone done) {
    auto* radio = dynamic_cast<CRadioConfigMultiPage*>(app.GetMainSheet()->Page(1));
    if (!radio || !radio->Write()) {
        done(false, nullptr);
        return;
    }
    WhenJobsIdle(app.Jobs(), &app, [done] { done(true, nullptr); });
}

// Writes the System Config values as read: the tab ends with its confirmation.
void WriteSystemConfig(CVARNEXApp& app, TourStepDone done) {
    QWidget* page = app.GetMainSheet()->Page(0);
    auto* write =
        page ? qobject_cast<QAbstractButton*>(FindControl(page, ctl::kSystemWriteButton)) : nullptr;
    // A missing or disabled Write button fails the step at once, without a click.
    if (!write || !write->isEnabled()) {
        done(false, nullptr);
        return;
    }
    write->click();
    WhenJobsIdle(app.Jobs(), &app, [done] { done(true, nullptr); });
}

}  // namespace

std::vector<TourStep> DemoTourSteps(CVARNEXApp& app) {
    // on binds app to a free step function, so each entry is left with only the step's done
    // parameter.
    const auto on = [&app](void (*step)(CVARNEXApp&, TourStepDone)) {
        return [&app, step](TourStepDone done) { step(app, std::move(done)); };
    };
    return {
        {0, "-sysconfig-written", on(WriteSystemConfig)},
        {1, "-radio", on(ReadRadio)},
        {1, "-radio-written", on(WriteRadio)},
        {1, "-eeprom", on(ShowEepromWithPendingEdit)},  // PageTourSteps.cpp from here
        {2, "-netview", on(SearchForHosts)},
        {3, "-pcport", on(TypeInTerminalMode)},
        {6, "-test", on(RunPatternTest)},
        {4, "-flash", on(FlashLoadTourStep)},
        {5, "-pic", on(PicLoadTourStep)},
    };
}

}  // namespace kestrune
