#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "device/CISMDevice.h"
#include "device/UserInterface.h"
#include "link/Profile.h"
#include "loaders/pic/FileHistory.h"

namespace kestrune {

// Everything the "Flash Loader" tab shows: its step of the visit, the prompt, which buttons
// and step boxes show, their texts, the step ticks, the progress, the byte count and the
// status lines. The session keeps one and hands copies to the view.
struct FlashPageView {
    // Idle: the "Boot Loader" prompt. InBootLoader: Start, Boot Loader and Execute Flash offered.
    // Running: a download or verify started ("Abort" stays after a failure). Done: the
    // "Execute Flash" prompt. Started: the device was told to run its firmware.
    enum class Visit { Idle, InBootLoader, Running, Done, Started };

    Visit visit = Visit::Idle;
    int mode = 0;  // 0 program, 1 verify
    std::string prompt;
    bool bootLoaderShown = true;
    bool startShown = true;
    bool executeShown = true;
    bool abortShown = false;
    bool readStepShown = true;   // step 1 box and label
    bool eraseStepShown = true;  // step 2 box and label
    std::string startText = "Start &Download ";
    std::string programStepText = "Program the flash";
    std::string bytesLabel = "Bytes downloaded:";
    std::array<bool, 3> stepChecked{};
    int progress = 0;
    int bytesShown = 0;
    std::vector<std::string> statusLines;
};

// Where the session shows its page; called on the thread of the handler that changed it, with
// the session's lock held: it must not call back into the session.
class FlashPageListener {
public:
    virtual ~FlashPageListener() = default;
    virtual void OnPageChanged(const FlashPageView& view) = 0;
};

// The flash loader tab without its widgets: one MSP_BootLoader on the raw line of the device's
// maintenance link, the handlers of the tab's buttons, what the tab shows, the firmware file
// history ("FlashFile", "FlashFile%d") and LeavePage, which returns a held device to its
// application and the link to the settings it had when the tab was activated. The long
// handlers (BootLoader, StartDownload, ExecuteFlash, LeavePage) block their thread for their
// whole duration and belong on the job runner's worker; one handler runs at a time.
class FlashLoaderSession final : private FlashLoaderListener {
public:
    // Prompts.
    static constexpr const char* kPromptBootLoader =
        "Press 'Boot Loader' to start the\nDevice's Flash Loader Program.";
    static constexpr const char* kPromptStartVerify =
        "Press 'Start Verify' to perform the\nfollowing Flash Verify Operations.";
    static constexpr const char* kPromptStartDownload =
        "Press 'Start Download' to perform the\nfollowing Flash DownLoad Operations.";
    static constexpr const char* kPromptWait =
        "Please wait for the following\noperations to complete.";
    static constexpr const char* kPromptExecute = "Press 'Execute Flash'\nto start the device.";
    static constexpr const char* kPromptStarting = "Program is starting, please wait...";
    static constexpr const char* kPromptLeaving = "Program is starting...";
    static constexpr const char* kPromptReady = "Device Ready";
    static constexpr const char* kPromptRestoring = "Restoring settings...";
    // The page's own status lines.
    static constexpr const char* kStatusRebooting = " Re-booting...";
    static constexpr const char* kStatusVerifyAborted = " Verify Aborted...";
    static constexpr const char* kStatusLoadAborted = " Load Aborted...";
    // After a download stopped between blocks.
    static constexpr const char* kStatusHowToFinish =
        " Press 'Boot Loader', then 'Start Download' to load the firmware.";
    // Messages.
    static constexpr const char* kBootLoaderFirst =
        "The device is not in its boot loader.\r\n\r\nPress 'Boot Loader' first, then "
        "'Start Download' or 'Start Verify'.";
    static constexpr const char* kRestoreFailed =
        "Error Restoring the routing switch setting\r\nPlease read the device again";
    // Texts of the controls that change.
    static constexpr const char* kStartDownloadText = "Start &Download";
    static constexpr const char* kStartVerifyText = "Start &Verify";
    static constexpr const char* kProgramStepText = "Program the Flash";
    static constexpr const char* kVerifyStepText = "Verify the Flash";
    static constexpr const char* kBytesDownloaded = "Bytes downloaded:";
    static constexpr const char* kBytesCompared = "Bytes compared:";

    static constexpr int kBootLoaderBaud = 9600;
    static constexpr int kEvenParity = 2;
    static constexpr int kOneStopBit = 0;
    static constexpr uint32_t kStartWaitMs = 4000;
    static constexpr uint32_t kReopenWaitMs = 100;
    static constexpr uint32_t kRestartWaitMs = 2000;

    enum class Leave { Deactivate, Destroy };

    // messages must be usable from the thread the handlers run on.
    FlashLoaderSession(CISMDevice& device, Profile& profile, MessageBoxes& messages);
    ~FlashLoaderSession() override;

    void SetListener(FlashPageListener* listener);
    // Where messages go from now on (the handlers' thread must be able to use it).
    void SetMessages(MessageBoxes& messages) { messages_ = &messages; }

    // --- the tab's handlers ---
    void Activate();
    // "Boot Loader": 0 when the device waits in its boot loader.
    int BootLoader();
    // "Start Download" / "Start Verify": the outcome of the file step (0 success). Refused with
    // a message, and nothing held against later downloads, while the device is not waiting in
    // its boot loader. The file is read once; its bytes are those checked and loaded. A cancel
    // of the job runner (the port's cancel flag) stops it between blocks.
    int StartDownload();
    void Abort();
    // "Execute Flash".
    int ExecuteFlash();
    // The mode list: 0 "Program Flash", 1 "Verify Flash".
    void SetMode(int mode);
    // A file chosen in the "..." dialog: it tops the history and becomes the loader's file.
    void ChooseFile(const std::string& path);
    // The combo's selection changed.
    void SelectFile(int index);
    void LeavePage(Leave why);
    // Stores the selected file and the history in the profile.
    void SaveFlashFiles();

    // --- what the tab shows ---
    FlashPageView View() const;
    const FileHistory& History() const { return history_; }
    MSP_BootLoader& Loader() { return loader_; }
    bool DeviceHeld() const { return deviceHeld_; }
    bool BootLoaderUsed() const { return bootLoaderUsed_; }
    // The port was open when the tab was activated (leaving closes it otherwise).
    bool PortWasOpen() const { return portWasOpen_; }
    bool DownloadStarted() const { return downloadStarted_; }

private:
    // MSP_BootLoader's notifications.
    void OnStatus(const std::string& text) override;
    void OnProgress(int percent) override;
    void OnStepDone(FlashStep step) override;

    void UpdateFlashPage();
    void ApplyStep(FlashStep step);
    void ClearStatus();
    void Prompt(const char* text);
    void Publish();
    // Reads the firmware file once and refuses one that could not run on the chip, before the
    // flash is erased.
    bool CheckFile();

    CISMDevice& device_;
    MSP_Comm& port_;
    Profile& profile_;
    MessageBoxes* messages_;
    MSP_BootLoader loader_;
    FileHistory history_{"FlashFile"};
    FlashPageListener* listener_ = nullptr;

    mutable std::mutex lock_;  // guards view_ and listener_
    FlashPageView view_;

    bool firstPass_ = true;
    bool activated_ = false;
    bool portWasOpen_ = false;
    int savedBaud_ = 0;
    int savedParity_ = 0;
    int savedStopBits_ = 0;
    bool bootLoaderUsed_ = false;
    bool downloadStarted_ = false;
    bool deviceHeld_ = false;
    int bytesLoaded_ = 0;
    int bytesCompared_ = 0;
    // Step completions the loader posts while a download runs; handled after it returns.
    bool holdSteps_ = false;
    std::vector<FlashStep> postedSteps_;
};

}  // namespace kestrune
