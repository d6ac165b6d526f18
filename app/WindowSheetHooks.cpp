/*
 * Lets sequences on the job runner's worker use the sheet's System Config, Radio Config and PC
 * Port pages through three adapters. WindowSheetHooks hands out an adapter only when the sheet has
 * that page at that moment. Each adapter call looks the page up again, so a page that has gone
 * since then is skipped. Lookups and PC Port calls block the worker until the window's thread has
 * run them, status texts are queued, and the System Config read and write run on the calling
 * thread.
 */
#include "app/WindowSheetHooks.h"

#include "app/CMyPropertySheet.h"
#include "shell/JobRunner.h"

namespace kestrune {

class WindowSheetHooks::SystemOnWindow final : public SystemConfigHooks {
public:
    explicit SystemOnWindow(const WindowSheetHooks& hooks) : hooks_(hooks) {}
    // The page is looked up on the window's thread, but its device read runs here on the caller,
    // so the window stays free during the exchanges. If there is no page, or the job was cancelled
    // before the lookup, the result is kNoPage.
    int ReadDevice() override {
        SystemConfigHooks* page = hooks_.SystemPage();
        return page ? page->ReadDevice() : kNoPage;
    }
    int WriteDevice() override {
        SystemConfigHooks* page = hooks_.SystemPage();
        return page ? page->WriteDevice() : kNoPage;
    }
    // Stays 0 when the sheet has no System Config page or the job was cancelled before the lambda
    // ran. Capturing family by reference works because OnWindow waits for the lambda to return.
    int ShownFamilyIndex() const override {
        int family = 0;
        hooks_.OnWindow([&] {
            if (SystemConfigHooks* page = hooks_.SheetSystemPage())
                family = page->ShownFamilyIndex();
        });
        return family;
    }
    // Posted without waiting, so text is copied into the lambda and the page is looked up only
    // when the window runs it. The WindowSheetHooks object is captured by reference and must still
    // exist then.
    void SetStatusText(const std::string& text) override {
        const WindowSheetHooks& hooks = hooks_;
        hooks_.jobs_.PostToWindow([&hooks, text] {
            if (SystemConfigHooks* page = hooks.SheetSystemPage())
                page->SetStatusText(text);
        });
    }

private:
    static constexpr int kNoPage = 2;
    const WindowSheetHooks& hooks_;
};

class WindowSheetHooks::RadioOnWindow final : public RadioConfigHooks {
public:
    explicit RadioOnWindow(const WindowSheetHooks& hooks) : hooks_(hooks) {}
    bool WriteEditsToRadio() override {
        RadioConfigHooks* page = hooks_.RadioPage();
        return page && page->WriteEditsToRadio();
    }
    void SetStatusText(const std::string& text) override {
        const WindowSheetHooks& hooks = hooks_;
        hooks_.jobs_.PostToWindow([&hooks, text] {
            if (CMyPropertySheet* sheet = hooks.sheet_())
                if (RadioConfigHooks* page = sheet->GetRadioConfigPage())
                    page->SetStatusText(text);
        });
    }

private:
    const WindowSheetHooks& hooks_;
};

class WindowSheetHooks::ConsoleOnWindow final : public ConsoleHooks {
public:
    explicit ConsoleOnWindow(const WindowSheetHooks& hooks) : hooks_(hooks) {}
    void EnterBackgroundLogMode() override {
        Call([](ConsoleHooks& page) { page.EnterBackgroundLogMode(); });
    }
    void RestoreLogSettings() override {
        Call([](ConsoleHooks& page) { page.RestoreLogSettings(); });
    }
    void FillPortCombo(const std::string& current) override {
        Call([&current](ConsoleHooks& page) { page.FillPortCombo(current); });
    }

private:
    // Both the lookup and the page call run on the window's thread while the worker waits, which
    // is why FillPortCombo can capture current by reference.
    void Call(const std::function<void(ConsoleHooks&)>& fn) {
        hooks_.OnWindow([&] {
            if (CMyPropertySheet* sheet = hooks_.sheet_())
                if (ConsoleHooks* page = sheet->GetPcPortPage())
                    fn(*page);
        });
    }
    const WindowSheetHooks& hooks_;
};

WindowSheetHooks::WindowSheetHooks(JobRunner& jobs, SheetLookup sheet)
    : jobs_(jobs),
      sheet_(std::move(sheet)),
      system_(std::make_unique<SystemOnWindow>(*this)),
      radio_(std::make_unique<RadioOnWindow>(*this)),
      console_(std::make_unique<ConsoleOnWindow>(*this)) {}

WindowSheetHooks::~WindowSheetHooks() = default;

bool WindowSheetHooks::OnWindow(const std::function<void()>& fn) const {
    return jobs_.OnWindowThread(fn);
}

SystemConfigHooks* WindowSheetHooks::SheetSystemPage() const {
    CMyPropertySheet* sheet = sheet_();
    return sheet ? sheet->GetSystemConfigPage() : nullptr;
}

SystemConfigHooks* WindowSheetHooks::SystemPage() const {
    SystemConfigHooks* page = nullptr;
    OnWindow([&] { page = SheetSystemPage(); });
    return page;
}

RadioConfigHooks* WindowSheetHooks::RadioPage() const {
    RadioConfigHooks* page = nullptr;
    OnWindow([&] {
        CMyPropertySheet* sheet = sheet_();
        page = sheet ? sheet->GetRadioConfigPage() : nullptr;
    });
    return page;
}

ConsoleHooks* WindowSheetHooks::ConsolePage() const {
    ConsoleHooks* page = nullptr;
    OnWindow([&] {
        CMyPropertySheet* sheet = sheet_();
        page = sheet ? sheet->GetPcPortPage() : nullptr;
    });
    return page;
}

// Returns the adapter rather than the page, so later calls from the worker go through the window's
// thread. Null when the sheet has no such page now.
SystemConfigHooks* WindowSheetHooks::SystemConfig() {
    return SystemPage() ? system_.get() : nullptr;
}

RadioConfigHooks* WindowSheetHooks::RadioConfig() {
    return RadioPage() ? radio_.get() : nullptr;
}

ConsoleHooks* WindowSheetHooks::Console() {
    return ConsolePage() ? console_.get() : nullptr;
}

bool WindowSheetHooks::IsConsoleActive() {
    bool active = false;
    OnWindow([&] {
        CMyPropertySheet* sheet = sheet_();
        active = sheet && sheet->IsPcPortActive();
    });
    return active;
}

}  // namespace kestrune
