#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/HelpTopics.h"
#include "app/SheetPages.h"
#include "device/CISMDevice.h"
#include "device/ConnectionManager.h"
#include "link/Profile.h"
#include "shell/JobRunner.h"
#include "users/AccessLevel.h"
#include "users/PasswordSettings.h"
#include "users/PasswordTable.h"

namespace kestrune {

class CMainFrame;
class CMyPropertySheet;
class HelpWindow;

// What the program uses from its surroundings. Every member has the program's own default;
// tests replace the message boxes, the password dialog, the help window, the profile and the
// port list.
struct AppOptions {
    Profile* profile = nullptr;                // null: the utility's QSettings store
    MessageBoxes* messages = nullptr;          // null: modal message boxes
    PasswordDialog* passwordDialog = nullptr;  // null: the "Password Required" dialog
    HelpViewer* help = nullptr;                // null: the program's help window
    TransportOpener opener;                    // empty: ports open by name
    PortNameLister portLister;                 // empty: the machine's serial ports
    SheetPageFactory pages = CreateSheetPages;
    // The per-user folder of the password table in a development build; empty: the
    // configuration folder.
    std::filesystem::path passwordDirectory;
    // Release or development handling of the password table (the build's own by default).
    PasswordBuild passwordBuild = ThisPasswordBuild();
    EnvironmentLookup environment = [](const char* name) -> const char* {
        return std::getenv(name);
    };
};

// The application object of the configuration utility: owns the device record, the main
// window (which owns the main sheet), the connection search and the user level, and runs
// the start-up sequence.
class CVARNEXApp : public QObject, public SheetCommands {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Settings";
    static constexpr int kConnectDelayMs = 100;

    explicit CVARNEXApp(AppOptions options = {});
    ~CVARNEXApp() override;
    CVARNEXApp(const CVARNEXApp&) = delete;
    CVARNEXApp& operator=(const CVARNEXApp&) = delete;

    // Creates the main window, the device record and, behind the "please wait" dialog, the
    // sheet with its pages; sizes, places and shows the window and starts the 100 ms timer of
    // the first connection search. False when the main window could not be made.
    bool InitInstance();

    CMyPropertySheet* GetMainSheet() const;
    CISMDevice* GetDevice() const { return device_.get(); }
    CMainFrame* GetMainFrame() const { return mainFrame_.get(); }
    Profile& GetProfile() const { return *profile_; }
    MessageBoxes& Messages() const { return *messages_; }
    PasswordTable& Passwords() const { return *passwords_; }
    AccessLevelSwitch& AccessLevels() const { return *levels_; }
    const AppOptions& Options() const { return options_; }
    // The one worker thread every device sequence of the window runs on.
    JobRunner& Jobs() const { return *jobs_; }
    // The sheet's pages for sequences running on the worker (the connection search, Copy
    // Config): window work is passed to the window's thread.
    SheetHooks& PagesForJobs() const { return *sheetHooks_; }

    uint8_t GetReaderRunning() const { return readerRunning_; }
    void SetReaderRunning(uint8_t value) { readerRunning_ = value; }
    uint8_t GetSearchRunning() const { return searchRunning_; }
    void SetSearchRunning(uint8_t value) override { searchRunning_ = value; }
    uint8_t GetPasswordFlag() const { return passwordFlag_; }
    void SetPasswordFlag(uint8_t value) { passwordFlag_ = value; }

    // Starts the connection search as a job on the worker; ConnectFinished tells how it ended.
    // False, and nothing starts, while another job runs.
    bool Connect() override;
    // Runs nobody watches (the demonstration): message boxes are not shown but answered as
    // closing them would, each recorded by log.
    void AnswerBoxesUnattended(std::function<void(const std::string&)> log);
    // Stops a running connection search at its next ping (the sheet's Connect button reads
    // "Stop" meanwhile); the status line then says it was stopped.
    void StopConnect() override;
    static constexpr const char* kConnectJob = "Connect";
    static constexpr const char* kSearchStoppedText = "Search stopped: no device connected";
    static constexpr const char* kReadStoppedText = " - reading stopped";
    // These two run the search's steps on the calling thread.
    bool TryPort(const std::string& name);
    void ShowConnected();
    void ShowNotDetected();
    bool IsConnecting() const override { return connecting_; }

    // Opens the help window at topic.
    void ShowHelp(int topic) override;

    // Asked before the main window closes. True when nothing runs on the line: the window may
    // close at once. Otherwise the device work is stopped first and the window closed again
    // once it has (false): a firmware load asks first ("No" keeps it and the window); any other
    // job is cancelled and runs its restore steps (a write runs to its end) within
    // kRestoreBoundMs, then the pages' closing work runs (ClosingWork: a device held in its boot
    // loader needs some seconds to start again), each within kClosingWorkBoundMs; work still
    // running then is stopped harder, and CloseTimedOut follows kHardStopBoundMs later. No
    // message box holds the closing up: what the work said meanwhile (and what it could not
    // put back) is said in one message before the window goes.
    bool RequestClose();
    bool IsClosing() const { return closing_; }
    static constexpr int kRestoreBoundMs = 6000;
    static constexpr int kClosingWorkBoundMs = 15000;
    static constexpr int kHardStopBoundMs = 3000;
    static constexpr const char* kStoppingText = "Stopping: putting the device back as it was...";
    static constexpr const char* kLeftChangedText =
        "The program is closing, but the device may not be as it was:";

    // Ends the program's work when the main window has closed: the line's owner stops, the
    // port is closed, the help window goes and the event loop ends (the pages go afterwards,
    // with the main window).
    void Shutdown();

signals:
    // A connection search ended.
    void ConnectFinished(bool connected);
    // Closing: the device work did not end even after it was stopped hard. The caller decides
    // how the process ends (nothing may be destroyed while the worker can reach it).
    void CloseTimedOut();

private:
    class SheetStatusLine;
    class HeldMessages;

    // The next step of closing once the line is free: the pages' closing work, then the window.
    void ContinueClose();
    void StartBound(int ms);

    AppOptions options_;
    std::unique_ptr<Profile> ownProfile_;
    std::unique_ptr<Profile> lockedProfile_;
    Profile* profile_ = nullptr;
    std::unique_ptr<MessageBoxes> ownMessages_;
    // The window's message boxes, held back while the program closes (see RequestClose).
    std::unique_ptr<HeldMessages> heldMessages_;
    MessageBoxes* messages_ = nullptr;
    std::unique_ptr<PasswordDialog> ownPasswordDialog_;
    std::unique_ptr<HelpWindow> ownHelp_;
    std::unique_ptr<SheetStatusLine> status_;
    std::unique_ptr<JobRunner> jobs_;
    std::unique_ptr<SheetHooks> sheetHooks_;
    PasswordSettings passwordSettings_;
    std::unique_ptr<PasswordTable> passwords_;
    std::unique_ptr<AccessLevelSwitch> levels_;
    std::unique_ptr<CISMDevice> device_;
    std::unique_ptr<ConnectionManager> connection_;
    std::unique_ptr<CMainFrame> mainFrame_;
    QPointer<CMyPropertySheet> sheet_;

    uint8_t readerRunning_ = 1;
    uint8_t searchRunning_ = 1;
    uint8_t passwordFlag_ = 0;
    bool connecting_ = false;
    bool shutDown_ = false;
    bool closing_ = false;
    bool closeReady_ = false;
    bool loadStopped_ = false;
    int nextClosingPage_ = 0;
    QTimer* bound_ = nullptr;
};

}  // namespace kestrune
