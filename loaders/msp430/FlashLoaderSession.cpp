/*
 * Drives the flash loader tab over the device's maintenance link: handlers put the device into its
 * boot loader, check and download or verify a firmware file, start it and, on leaving, put the
 * link and routing switch back. Handlers and loader notifications change view_ under lock_, then
 * Publish hands it to the listener. The expected order is Activate, BootLoader, StartDownload,
 * then ExecuteFlash or Abort, then LeavePage; StartDownload refuses to run until BootLoader has
 * succeeded. Step notifications arriving during RunDownload are queued in postedSteps_ and applied
 * once it returns.
 */
#include "loaders/msp430/FlashLoaderSession.h"

#include "device/BaudCodes.h"
#include "formats/TiTxt.h"
#include "loaders/FirmwareCheck.h"

namespace kestrune {

FlashLoaderSession::FlashLoaderSession(CISMDevice& device, Profile& profile, MessageBoxes& messages)
    : device_(device),
      port_(device.GetPort()),
      profile_(profile),
      messages_(&messages),
      loader_(device.GetClock()) {
    history_.Load(profile_);
    loader_.SetFileName(history_.Selected());
    loader_.SetVerifyMode(0);
    loader_.SetInBootLoader(false);
    loader_.SetNotifyWindow(this);
    // Exit, Stop or closing the window cancels the job, which the loader sees between blocks.
    loader_.SetCancelCheck([this] { return port_.IsCancelled(); });
    // UpdateFlashPage expects lock_ held; nothing is published since no listener is set yet.
    std::lock_guard<std::mutex> hold(lock_);
    UpdateFlashPage();
}

FlashLoaderSession::~FlashLoaderSession() {
    // Unhooks the session as the loader's notify target and clears its port handle before the
    // session goes.
    loader_.SetNotifyWindow(nullptr);
    loader_.SetPortHandle(nullptr);
}

void FlashLoaderSession::SetListener(FlashPageListener* listener) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        listener_ = listener;
    }
    // Publish takes lock_ itself, so it runs only after the scoped lock is released, as std::mutex
    // is not recursive; a new listener gets the current view at once.
    Publish();
}

FlashPageView FlashLoaderSession::View() const {
    std::lock_guard<std::mutex> hold(lock_);
    return view_;
}

void FlashLoaderSession::Publish() {
    // Called under the lock, so that once SetListener has replaced a listener, the old one is
    // never called again (the page may be going while a step still runs on the worker).
    std::lock_guard<std::mutex> hold(lock_);
    if (listener_)
        listener_->OnPageChanged(view_);
}

// --- what the page shows (lock_ held) ---

void FlashLoaderSession::UpdateFlashPage() {
    // Needs lock_ held by the caller; mode 1 is verify and any other mode is laid out as program.
    const bool verify = loader_.GetVerifyMode() == 1;
    view_.mode = loader_.GetVerifyMode();
    view_.abortShown = false;
    view_.stepChecked = {false, false, false};
    // Outside the boot loader the page is Idle at the Boot Loader prompt; the erase step box shows
    // only in program mode.
    if (!loader_.InBootLoader()) {
        view_.visit = FlashPageView::Visit::Idle;
        view_.prompt = kPromptBootLoader;
        view_.startText = verify ? kStartVerifyText : kStartDownloadText;
        view_.eraseStepShown = !verify;
        view_.bootLoaderShown = view_.startShown = view_.executeShown = true;
        view_.readStepShown = true;
        return;
    }
    view_.visit = FlashPageView::Visit::InBootLoader;
    view_.startShown = true;
    view_.readStepShown = true;
    // In verify mode the Boot Loader and Execute buttons keep whatever state they had.
    if (verify) {
        view_.startText = kStartVerifyText;
        view_.programStepText = kVerifyStepText;
        view_.bytesLabel = kBytesCompared;
        view_.prompt = kPromptStartVerify;
        view_.eraseStepShown = false;
    } else {
        view_.startText = kStartDownloadText;
        view_.programStepText = kProgramStepText;
        view_.bytesLabel = kBytesDownloaded;
        view_.prompt = kPromptStartDownload;
        view_.eraseStepShown = true;
        view_.bootLoaderShown = view_.executeShown = true;
    }
}

void FlashLoaderSession::ClearStatus() {
    std::lock_guard<std::mutex> hold(lock_);
    view_.statusLines.clear();
}

void FlashLoaderSession::Prompt(const char* text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        view_.prompt = text;
    }
    Publish();
}

// --- the loader's notifications ---

void FlashLoaderSession::OnStatus(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // An empty text adds no status line but still refreshes the byte count.
        if (!text.empty())
            view_.statusLines.push_back(text);
        // While loading the count comes from bytesLoaded_, which OnProgress keeps; while verifying
        // it is read from the loader here.
        if (loader_.GetLoaderState() == MSP_BootLoader::kLoading) {
            view_.bytesShown = bytesLoaded_;
        } else if (loader_.GetLoaderState() == MSP_BootLoader::kVerifying) {
            bytesCompared_ = loader_.GetBytesDone();
            view_.bytesShown = bytesCompared_;
        }
    }
    Publish();
}

void FlashLoaderSession::OnProgress(int percent) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        view_.progress = percent;
        bytesLoaded_ = loader_.GetBytesDone();
        view_.bytesShown = bytesLoaded_;
    }
    Publish();
}

void FlashLoaderSession::OnStepDone(FlashStep step) {
    // Step completions are posted: they take effect once the download has returned.
    if (holdSteps_) {
        // holdSteps_ is set only around RunDownload in StartDownload, which applies the queue
        // after it returns.
        postedSteps_.push_back(step);
        return;
    }
    ApplyStep(step);
}

void FlashLoaderSession::ApplyStep(FlashStep step) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        switch (step) {
            case FlashStep::FileDone:
                view_.stepChecked[0] = true;
                break;
            case FlashStep::EraseDone:
                view_.stepChecked[1] = true;
                break;
            // Complete brings back the Start, Boot Loader and Execute buttons that StartDownload
            // hid, and takes the final byte count from the loader.
            case FlashStep::Complete:
                view_.stepChecked[2] = true;
                view_.startShown = view_.bootLoaderShown = true;
                view_.abortShown = false;
                view_.executeShown = true;
                view_.prompt = kPromptExecute;
                view_.visit = FlashPageView::Visit::Done;
                bytesLoaded_ = loader_.GetBytesDone();
                view_.bytesShown = bytesLoaded_;
                break;
        }
    }
    Publish();
}

// --- handlers ---

void FlashLoaderSession::Activate() {
    // The first pass is the sheet setting every tab up once. A sheet that does not deactivate
    // the tab after that pass ends it with the next activation.
    if (firstPass_ && activated_)
        firstPass_ = false;
    activated_ = true;
    // Each activation starts a new visit with nothing held, so LeavePage has nothing to undo until
    // BootLoader runs.
    bootLoaderUsed_ = downloadStarted_ = deviceHeld_ = false;
    // Only after the first pass are the port's open state, baud, parity and stop bits saved;
    // LeavePage puts them back after a boot loader visit.
    if (!firstPass_) {
        portWasOpen_ = port_.IsOpen();
        savedBaud_ = port_.GetBaudRate();
        savedParity_ = port_.GetParity();
        savedStopBits_ = port_.GetStopBits();
        loader_.SetVerifyMode(0);
        loader_.SetInBootLoader(false);
        std::lock_guard<std::mutex> hold(lock_);
        view_.statusLines.clear();
        UpdateFlashPage();
    }
    Publish();
}

int FlashLoaderSession::BootLoader() {
    // Set before the port is opened, so LeavePage resets the device and restores the port even
    // when opening fails.
    deviceHeld_ = true;
    bootLoaderUsed_ = true;
    port_.SetBaudRate(kBootLoaderBaud);
    port_.SetParity(kEvenParity);
    port_.SetStopBits(kOneStopBit);
    if (port_.Open(true) != 0) {
        messages_->Tell(port_.CannotOpenText());
        return MSP_BootLoader::kNoSync;
    }
    loader_.SetPortHandle(port_.RawLine());
    ClearStatus();
    const int result = loader_.EnterBootLoader();
    // Only kOk marks the loader as in its boot loader; any other result leaves the page at the
    // Boot Loader prompt.
    loader_.SetInBootLoader(result == MSP_BootLoader::kOk);
    {
        std::lock_guard<std::mutex> hold(lock_);
        UpdateFlashPage();
    }
    Publish();
    return result;
}

bool FlashLoaderSession::CheckFile() {
    const bool verify = loader_.GetVerifyMode() == 1;
    std::string why;
    // An unreadable file fails in both modes; the image check runs only in program mode.
    if (loader_.ReadFiles() != MSP_BootLoader::kOk)
        why = loader_.LastError();
    else if (verify || CheckFirmwareImage(*loader_.Image(), why))
        return true;
    loader_.SetStatusLine(verify ? MSP_BootLoader::kStatusErrorVerifying
                                 : MSP_BootLoader::kStatusErrorLoading);
    if (why.rfind(loader_.GetFileName(), 0) != 0)
        why = loader_.GetFileName() + ": " + why;
    messages_->Tell(why);
    return false;
}

int FlashLoaderSession::StartDownload() {
    // Out of turn: nothing is sent and nothing is latched; the page stays at its prompt.
    if (!loader_.InBootLoader() || loader_.GetLoaderState() != MSP_BootLoader::kReady) {
        ClearStatus();
        loader_.SetStatusLine(loader_.GetVerifyMode() == 1 ? MSP_BootLoader::kStatusErrorVerifying
                                                           : MSP_BootLoader::kStatusErrorErasing);
        messages_->Tell(kBootLoaderFirst);
        return MSP_BootLoader::kEraseRefused;
    }
    // downloadStarted_ tells LeavePage not to restore the routing switch.
    downloadStarted_ = true;
    deviceHeld_ = true;
    bytesLoaded_ = bytesCompared_ = 0;
    loader_.SetBytesDone(0);
    {
        std::lock_guard<std::mutex> hold(lock_);
        view_.statusLines.clear();
        view_.bootLoaderShown = view_.startShown = view_.executeShown = false;
        view_.abortShown = true;
        view_.stepChecked = {false, false, false};
        view_.progress = 0;
        view_.bytesShown = 0;
        view_.prompt = kPromptWait;
        view_.visit = FlashPageView::Visit::Running;
    }
    Publish();
    // The whole file is checked before the flash is erased: a file the chip could not run
    // must not cost the device its firmware.
    if (!CheckFile())
        return MSP_BootLoader::kBadReply;

    // Until RunDownload returns, OnStepDone queues steps instead of applying them.
    holdSteps_ = true;
    postedSteps_.clear();
    loader_.RunDownload();
    holdSteps_ = false;
    // Stopped between blocks after the erase: the status says where the device is, this line
    // how to finish.
    if (loader_.LastResult() == MSP_BootLoader::kCancelled &&
        loader_.GetLoaderState() == MSP_BootLoader::kLoading)
        loader_.SetStatusLine(kStatusHowToFinish);
    // The run is complete only when the last queued step is Complete; a cancel or failure returns
    // kBadReply.
    const bool complete = !postedSteps_.empty() && postedSteps_.back() == FlashStep::Complete;
    const std::vector<FlashStep> steps = std::move(postedSteps_);
    // A moved-from vector is valid but unspecified, so it is cleared before its next use.
    postedSteps_.clear();
    for (FlashStep step : steps)
        ApplyStep(step);
    return complete ? MSP_BootLoader::kOk : MSP_BootLoader::kBadReply;
}

void FlashLoaderSession::Abort() {
    loader_.SetStatusLine(loader_.GetVerifyMode() == 1 ? kStatusVerifyAborted : kStatusLoadAborted);
    loader_.SetInBootLoader(false);
    {
        std::lock_guard<std::mutex> hold(lock_);
        UpdateFlashPage();
    }
    Publish();
}

int FlashLoaderSession::ExecuteFlash() {
    // The device is about to run its own firmware, so LeavePage no longer resets it.
    deviceHeld_ = false;
    loader_.SetStatusLine(kStatusRebooting);
    loader_.StartApplication();
    loader_.SetInBootLoader(false);
    {
        std::lock_guard<std::mutex> hold(lock_);
        view_.visit = FlashPageView::Visit::Started;
    }
    Prompt(kPromptStarting);
    // Reopened with Open(false), unlike Open(true) in BootLoader; the handler then waits
    // kStartWaitMs (4 s) before Device Ready and returns kNoSync only if the reopen failed.
    const int opened = port_.Open(false);
    loader_.SetPortHandle(port_.RawLine());
    device_.GetClock().SleepMs(kStartWaitMs);
    Prompt(kPromptReady);
    return opened == 0 ? MSP_BootLoader::kOk : MSP_BootLoader::kNoSync;
}

void FlashLoaderSession::SetMode(int mode) {
    loader_.SetVerifyMode(mode == 1 ? 1 : 0);
    {
        std::lock_guard<std::mutex> hold(lock_);
        UpdateFlashPage();
    }
    Publish();
}

void FlashLoaderSession::ChooseFile(const std::string& path) {
    history_.Choose(path);
    loader_.SetFileName(history_.Selected());
}

void FlashLoaderSession::SelectFile(int index) {
    history_.Select(index);
    loader_.SetFileName(history_.Selected());
}

void FlashLoaderSession::SaveFlashFiles() {
    loader_.SetFileName(history_.Selected());
    history_.Save(profile_);
}

void FlashLoaderSession::LeavePage(Leave why) {
    // The file history is saved on destruction even during the first pass.
    if (why == Leave::Destroy)
        SaveFlashFiles();
    // During the first pass Activate saved nothing, so nothing is restored; only a deactivation
    // ends the pass.
    if (firstPass_) {
        if (why == Leave::Deactivate)
            firstPass_ = false;
        return;
    }
    Clock& clock = device_.GetClock();
    if (bootLoaderUsed_) {
        // A device still held in its boot loader, with no Execute Flash, is reset before the port
        // is closed.
        if (deviceHeld_) {
            Prompt(kPromptLeaving);
            loader_.ResetDevice(false);
        }
        loader_.SetPortHandle(nullptr);
        port_.Close();
        // Parity and stop bits get their saved values before the port is reopened; the baud is
        // handled at the end.
        clock.SleepMs(kReopenWaitMs);
        port_.SetParity(savedParity_);
        port_.SetStopBits(savedStopBits_);
        port_.Open(false);
        if (deviceHeld_) {
            clock.SleepMs(kRestartWaitMs);
            Prompt(kPromptReady);
            clock.SleepMs(kRestartWaitMs);
        }
        if (!downloadStarted_) {
            Prompt(kPromptRestoring);
            // The device restarted with its default routing; the position the technician had
            // before the visit is in the record. The routing is what is being restored, so the
            // check that this is still the same device compares everything else: it runs
            // against the routing the device reports now.
            const int routing = device_.GetRoutingSwitch();
            // Routing and snoop are taken from the device record before ReadRoutingSwitch replaces
            // them with what the device reports.
            const int snoop = device_.GetSnoop();
            int result = device_.ReadRoutingSwitch();
            if (result == kResultOk)
                result = device_.VerifySameDevice(true);
            if (result == kResultOk) {
                device_.SetRoutingSwitch(routing);
                device_.SetSnoop(snoop);
                result = device_.WriteRoutingSwitch();
            }
            // On any failure the record still gets the technician's routing and snoop back rather
            // than the device's defaults.
            if (result != kResultOk) {
                device_.SetRoutingSwitch(routing);
                device_.SetSnoop(snoop);
                messages_->Tell(kRestoreFailed);
            }
        }
        // The port's baud goes back to 9600, and the saved baud is passed to the device as a baud
        // code.
        port_.SetBaudRate(kBootLoaderBaud);
        device_.SetMaintBaud(BaudRateToCode(savedBaud_));
    }
    // A port that was closed when the tab was activated is closed again on deactivation, whether
    // or not the boot loader was used.
    if (why == Leave::Deactivate && !portWasOpen_)
        port_.Close();
    // The visit is over: a later destruction finds nothing left to put back.
    bootLoaderUsed_ = deviceHeld_ = downloadStarted_ = false;
}

}  // namespace kestrune
