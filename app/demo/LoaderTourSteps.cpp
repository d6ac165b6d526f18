/*
 * Loader steps of the demo tour. Each takes its firmware file from an environment variable,
 * chooses it on the Flash Loader or PIC Loader tab and presses the tab's buttons in turn. Each
 * press waits for the job it started before the page's state is checked. Every failure path prints
 * a reason and calls done once, and success calls done once at the end of the chain.
 */
#include "app/demo/LoaderTourSteps.h"

#include <QAbstractButton>
#include <QListWidget>
#include <cstdio>
#include <cstdlib>

#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/loaders/CFsloaderStep.h"
#include "app/pages/loaders/CPicLoaderPage.h"
#include "device/CISMDevice.h"

namespace kestrune {

namespace {

// Finds the page by dialog number rather than by position. A page with that number but of another
// type gives null.
template <class Page>
Page* FindPage(CVARNEXApp& app, int dialogId) {
    CMyPropertySheet* sheet = app.GetMainSheet();
    for (int i = 0; sheet && i < sheet->PageCount(); ++i) {
        if (sheet->Page(i)->DialogId() == dialogId)
            return dynamic_cast<Page*>(sheet->Page(i));
    }
    return nullptr;
}

// Presses the button and calls then() once the job it started has ended; false when the
// button is not there or started nothing.
bool Press(CVARNEXApp& app, QWidget* page, int buttonId, std::function<void()> then) {
    auto* button = qobject_cast<QAbstractButton*>(FindControl(page, buttonId));
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    // A click that leaves the runner idle started no job, so there would be nothing to wait for.
    if (!app.Jobs().IsBusy())
        return false;
    WhenJobsIdle(app.Jobs(), page, std::move(then));
    return true;
}

void Fail(const char* why, const TourStepDone& done) {
    std::fprintf(stderr, "VARNEX: %s\n", why);
    done(false, nullptr);
}

}  // namespace

void FlashLoadTourStep(CVARNEXApp& app, TourStepDone done) {
    auto* page = FindPage<CFsloaderStep>(app, ctl::kFlashLoaderDialog);
    const char* file = std::getenv("VARNEX_DEMO_FLASH_FILE");
    // An empty variable counts as unset.
    if (!page || !file || !*file) {
        Fail("no Flash Loader tab or no VARNEX_DEMO_FLASH_FILE", done);
        return;
    }
    const QString path = QString::fromLocal8Bit(file);
    // The tab's activation and the previous tab's leaving may still be under way.
    WhenJobsIdle(app.Jobs(), page, [&app, page, path, done] {
        page->ChooseFile(path);
        // Boot Loader, Start Download and Execute Flash run in turn, each inside the previous
        // press's then. When a Press returns false its then is never registered, so the Fail
        // beside it is the only call of done.
        const bool started = Press(app, page, ctl::kFlashBootLoader, [&app, page, done] {
            if (page->Session().View().visit != FlashPageView::Visit::InBootLoader) {
                Fail("the device did not enter its boot loader", done);
                return;
            }
            const bool loading = Press(app, page, ctl::kFlashStart, [&app, page, done] {
                if (page->Session().View().visit != FlashPageView::Visit::Done) {
                    Fail("the flash load did not complete", done);
                    return;
                }
                const bool starting = Press(app, page, ctl::kFlashExecute, [page, done] {
                    // Reports true only when the session shows the device started after the load.
                    done(page->Session().View().visit == FlashPageView::Visit::Started, nullptr);
                });
                if (!starting)
                    Fail("Execute Flash did not start", done);
            });
            if (!loading)
                Fail("Start Download did not start", done);
        });
        if (!started)
            Fail("Boot Loader did not start", done);
    });
}

void PicLoadTourStep(CVARNEXApp& app, TourStepDone done) {
    auto* page = FindPage<CPicLoaderPage>(app, ctl::kPicLoaderDialog);
    const char* file = std::getenv("VARNEX_DEMO_PIC_FILE");
    if (!page || !file || !*file) {
        Fail("no PIC Loader tab or no VARNEX_DEMO_PIC_FILE", done);
        return;
    }
    const QString path = QString::fromLocal8Bit(file);
    WhenJobsIdle(app.Jobs(), page, [&app, page, path, done] {
        page->ChooseFile(path);
        const bool started = Press(app, page, ctl::kPicStartDownload, [&app, page, done] {
            auto* list = qobject_cast<QListWidget*>(FindControl(page, ctl::kPicStatusList));
            // Only the wireless I/O client has the coprocessor; another family is refused.
            const bool ioClient = app.GetDevice()->GetFamilyIndex() == 2;
            const QString expected =
                QString::fromLatin1(ioClient ? "Verified OK" : PicLoaderJobs::kNotIoClientStatus);
            // True only when the status list holds an item exactly equal to the expected text. A
            // missing list counts as a failure.
            done(list && !list->findItems(expected, Qt::MatchExactly).isEmpty(), nullptr);
        });
        if (!started)
            Fail("Start Download of the PIC Loader did not start", done);
    });
}

}  // namespace kestrune
