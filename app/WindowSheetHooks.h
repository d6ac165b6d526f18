#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/PageHooks.h"

namespace kestrune {

class CMyPropertySheet;
class JobRunner;

// The main sheet's pages for sequences that run as jobs on the worker: each call that concerns
// the window is made on the window's thread (status texts queued, questions with a blocking
// call); the pages' device work (read, write) runs on the calling worker, as the page hooks
// promise. A page the sheet does not have is null.
class WindowSheetHooks final : public SheetHooks {
public:
    using SheetLookup = std::function<CMyPropertySheet*()>;
    WindowSheetHooks(JobRunner& jobs, SheetLookup sheet);
    ~WindowSheetHooks() override;

    SystemConfigHooks* SystemConfig() override;
    RadioConfigHooks* RadioConfig() override;
    ConsoleHooks* Console() override;
    bool IsConsoleActive() override;

private:
    class SystemOnWindow;
    class RadioOnWindow;
    class ConsoleOnWindow;

    // Runs fn on the window's thread and waits for it (false when the job was cancelled first).
    bool OnWindow(const std::function<void()>& fn) const;
    SystemConfigHooks* SheetSystemPage() const;  // on the window's thread
    SystemConfigHooks* SystemPage() const;
    RadioConfigHooks* RadioPage() const;
    ConsoleHooks* ConsolePage() const;

    JobRunner& jobs_;
    SheetLookup sheet_;
    std::unique_ptr<SystemOnWindow> system_;
    std::unique_ptr<RadioOnWindow> radio_;
    std::unique_ptr<ConsoleOnWindow> console_;
};

}  // namespace kestrune
