#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "console/ConsoleModel.h"
#include "console/OverrideModel.h"
#include "device/CISMDevice.h"
#include "device/UserInterface.h"
#include "link/Profile.h"

namespace kestrune {

// Starts the override program and waits for it. The windowed program uses QProcess (its
// window keeps repainting while it waits); tests use a plain child process. What the program
// writes goes nowhere: nobody reads it, and a pipe left unread would stall it.
class ProgramLauncher {
public:
    static constexpr int kWaitPollMs = 50;

    virtual ~ProgramLauncher() = default;
    // Starts program with args (passed as they are, no shell) in workingDirectory (empty: the
    // current one). False when it could not be started.
    virtual bool Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDirectory) = 0;
    // Waits until the started program has ended (true) or keepWaiting has been cleared (false,
    // within about kWaitPollMs): then the program is left running on its own.
    virtual bool WaitForExit(const std::atomic<bool>& keepWaiting) = 0;
    // Why the last Start failed, as the system said it; empty when not known.
    virtual std::string StartError() const { return {}; }
};

// "Failed to start override program" with the program's path and why: the launcher's reason,
// else what the file system tells of the path (missing, not a program).
std::string FailedToStartMessage(const std::string& program, const std::string& reason);

// Splits a parameters text into arguments: blanks separate them, double quotes group blanks
// into one argument and are removed.
std::vector<std::string> SplitArguments(const std::string& text);

// What the override starts.
struct OverrideCommand {
    std::string program;
    std::vector<std::string> args;
    std::string workingDirectory;
};

// Where the override's programs are: "KestruneIoCal" is the calibration program beside this
// program (programDirectory) unless the profile value "IoCalProgram" names it; "hypertrm" is
// the platform's terminal program, the profile value "TerminalProgram"; another built-in
// program lies in its directory of the program table; a browsed program is its own path.
OverrideCommand ResolveOverrideCommand(const OverrideSettings& settings, const Profile& profile,
                                       const std::string& programDirectory);

// What the override needs of the PC Port tab.
class OverridePage {
public:
    virtual ~OverridePage() = default;
    virtual void SaveLogSettings() = 0;
    virtual void EnterBackgroundLogMode() = 0;
    virtual void RestoreLogSettings() = 0;
    // The selection of the tab's baud list.
    virtual int BaudIndex() = 0;
    virtual void SetBaudIndex(int index) = 0;
    // The tab's "Open port" action with its settings; false after "Cannot open port = ...".
    virtual bool OpenPort() = 0;
};

// The tab over ConsoleModel, its port selections and its message boxes, called on one thread.
class ConsoleOverridePage final : public OverridePage {
public:
    ConsoleOverridePage(ConsoleModel& console, PortSelections& selections, MessageBoxes& messages)
        : console_(console), selections_(selections), messages_(messages) {}
    void SaveLogSettings() override { console_.SaveLogSettings(); }
    void EnterBackgroundLogMode() override { console_.EnterBackgroundLogMode(); }
    void RestoreLogSettings() override { console_.RestoreLogSettings(); }
    int BaudIndex() override { return selections_.baudIndex; }
    void SetBaudIndex(int index) override { selections_.baudIndex = index; }
    bool OpenPort() override { return console_.OpenPort(selections_, messages_); }

private:
    ConsoleModel& console_;
    PortSelections& selections_;
    MessageBoxes& messages_;
};

// How an override ended.
enum class OverrideResult {
    Done = 0,            // the program ran (or " -none- " left the port open) and the end ran
    NotResponding,       // "The Kestrune Device is not responding"
    FamilyMismatch,      // "----- Product Family Mismatch -----"
    NotCompatible,       // the calibration program on a device that is not an I/O client
    Declined,            // No to the confirmation
    PassThroughRefused,  // "The WRITE To Kestrune Device Operation Failed"; the port is closed
    ProgramNotStarted,   // "Failed to start override program", then the end ran
    ReadAfterFailed,     // "Error re-reading the device ..."
};

inline constexpr const char* kNotResponding = "The Kestrune Device is not responding";
inline constexpr const char* kFamilyMismatch =
    "----- Product Family Mismatch -----\n\n"
    "Please READ the Kestrune device first or\n"
    "connect to the appropriate Kestrune device.";
inline constexpr const char* kPassThroughFailed = "The WRITE To Kestrune Device Operation Failed";
inline constexpr const char* kFailedToStart = "Failed to start override program\n";
inline constexpr const char* kRereadFailed =
    "Error re-reading the device\r\nPlease read the device again";
inline constexpr const char* kRunningCaption = "Running Override Program";
inline constexpr const char* kReturnCaption = "Return from Override Program";

// The confirmation and the messages that carry values.
std::string OverrideQuestion(const std::string& baudText);
std::string DisconnectMessage(int timeoutByte);
std::string RunningMessage();

// The maintenance-port override as a device sequence: " Initiate\nOverride" and "Exit
// Override". The device is asked for pass-through at the override's rate and route, this
// program lets go of the port, starts the program and waits for it, then ends the pass-through
// with a 500 ms break and reads the device again. With " -none- " nothing is started and the
// port is reopened at the override rate for the tab's own terminal.
//
// keepGoing (the job's run flag): once cleared, the wait for the program ends (the program runs
// on by itself), and the end of the override still reopens the port and sends the break, but
// does not read the device again.
class OverrideJob {
public:
    OverrideJob(CISMDevice& device, OverridePage& page, OverrideModel& model,
                ProgramLauncher& launcher, MessageBoxes& messages, StatusLine& status,
                std::string programDirectory = {}, const std::atomic<bool>* keepGoing = nullptr)
        : device_(device),
          page_(page),
          model_(model),
          launcher_(launcher),
          messages_(messages),
          status_(status),
          programDirectory_(std::move(programDirectory)),
          keepGoing_(keepGoing ? keepGoing : &always_) {}

    OverrideResult Initiate();
    OverrideResult Exit();

    // The settings of the last Initiate that got as far as collecting them.
    const OverrideSettings& Settings() const { return settings_; }

private:
    CISMDevice& device_;
    OverridePage& page_;
    OverrideModel& model_;
    ProgramLauncher& launcher_;
    MessageBoxes& messages_;
    StatusLine& status_;
    std::string programDirectory_;
    std::atomic<bool> always_{true};
    const std::atomic<bool>* keepGoing_;
    OverrideSettings settings_;
};

}  // namespace kestrune
