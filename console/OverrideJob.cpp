/*
 * Runs a maintenance-port override. Initiate checks that the device answers and is still the same
 * family, builds its settings, asks the user to confirm and starts the pass-through. It then
 * either launches the chosen program and waits for it, or hands the line on at the override's
 * rate. Exit reopens the port, ends the pass-through and rereads the device. The page's log is
 * forced into background mode for the whole job and restored before every return. The free
 * functions build the command line and the message texts.
 */
#include "console/OverrideJob.h"

#include "console/ConsoleModel.h"

#include <cstdio>
#include <filesystem>

namespace kestrune {

namespace {

// Accepts the name with or without ".exe", so the same check works on every platform.
bool IsIoCal(const std::string& title) {
    return title == "KestruneIoCal" || title == "KestruneIoCal.exe";
}

// "dir/prog" gives "dir", and a bare name gives an empty string.
std::string DirectoryOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

// Quotes toggle quoting and are dropped, and there are no escapes. Example: a "b c" "" gives the
// arguments a, "b c" and an empty one, because a quote alone marks an argument as present.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument)
                args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.push_back(current);
    return args;
}

OverrideCommand ResolveOverrideCommand(const OverrideSettings& s, const Profile& profile,
                                       const std::string& programDirectory) {
    // By default the program and directory are used as the settings hold them, and the arguments
    // always come from the parameters.
    OverrideCommand command;
    command.args = SplitArguments(s.parameters);
    command.program = s.program;
    command.workingDirectory = s.directory;
    // The third candidate resolves to KestruneIoCal beside this program, unless "IoCalProgram"
    // names another path. Its working directory becomes that program's folder.
    if (s.program == kOverrideCandidates[2].program) {
#ifdef _WIN32
        const std::string name = "KestruneIoCal.exe";
#else
        const std::string name = "KestruneIoCal";
#endif
        const std::string beside = programDirectory.empty()
                                       ? name
                                       : (std::filesystem::path(programDirectory) / name).string();
        command.program = profile.GetProfileString("Settings", "IoCalProgram", beside);
        command.workingDirectory = DirectoryOf(command.program);
    } else if (s.program == kOverrideCandidates[3].program) {
#ifdef _WIN32
        const std::string terminal = std::string(kOverrideCandidates[3].directory) + "hypertrm";
#else
        const std::string terminal = "x-terminal-emulator";
#endif
        // For the fourth candidate "TerminalProgram" overrides the platform default, and the
        // working directory stays as the settings give it.
        command.program = profile.GetProfileString("Settings", "TerminalProgram", terminal);
    } else {
        // Any other listed candidate except kNoProgram gets its directory prefixed. Names not in
        // the list stay unchanged.
        for (const OverrideCandidate& c : kOverrideCandidates) {
            if (s.program == c.program && s.program != kNoProgram) {
                command.program = std::string(c.directory) + c.program;
                command.workingDirectory = c.directory;
            }
        }
    }
    return command;
}

std::string OverrideQuestion(const std::string& baudText) {
    return "Initiating maintenance port override using baud rate = " + baudText +
           "\n\nIs this correct?";
}

std::string DisconnectMessage(int timeoutByte) {
    char seconds[64];
    // The seconds are timeoutByte * 28 / 50 with two decimals: 25 shows "14.00".
    std::snprintf(seconds, sizeof seconds, "You must disconnect from the port for  %3.2f seconds\n",
                  timeoutByte * 28.0 / 50.0);
    return std::string(seconds) + "or press the 'Exit Override' button to cause the\n" +
           "Kestrune device to exit override mode!\n" + "\nPress OK when ready to continue";
}

std::string FailedToStartMessage(const std::string& program, const std::string& reason) {
    std::string why = reason;
    // When the launcher gave no reason, one is inferred from the file: missing, not a regular
    // file, or without any execute bit. If none applies, no ": " suffix is added.
    if (why.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(program, ec);
        if (!fs::exists(status))
            why = "no such file";
        else if (!fs::is_regular_file(status))
            why = "not a program file";
        else if ((status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                          fs::perms::others_exec)) == fs::perms::none)
            why = "not executable";
    }
    return kFailedToStart + program + (why.empty() ? std::string() : ": " + why);
}

std::string RunningMessage() {
    return "This program cannot continue until the override program exits!\n\n"
           "Press OK to continue after the override program has exited";
}

OverrideResult OverrideJob::Initiate() {
    // The family is noted before ReadStatus so it can be put back if reading changes it.
    const int familyIndex = device_.GetFamilyIndex();
    // Saving must come before forcing the background mode, because SaveLogSettings ignores
    // settings taken while in the background.
    page_.SaveLogSettings();
    page_.EnterBackgroundLogMode();

    if (device_.ReadStatus() != kResultOk) {
        device_.SetFamilyIndex(familyIndex);
        messages_.Tell(kNotResponding);
        page_.RestoreLogSettings();
        return OverrideResult::NotResponding;
    }
    if (device_.GetFamilyIndex() != familyIndex) {
        device_.SetFamilyIndex(familyIndex);
        messages_.Tell(kFamilyMismatch);
        page_.RestoreLogSettings();
        return OverrideResult::FamilyMismatch;
    }
    settings_ = model_.Collect(page_.BaudIndex(), device_);
    if (IsIoCal(settings_.title) && familyIndex != kIoClientFamily) {
        messages_.Tell("The KestruneIoCal program is not compatible\r\nwith a " +
                       device_.GetProduct());
        page_.RestoreLogSettings();
        return OverrideResult::NotCompatible;
    }
    if (messages_.Show(OverrideQuestion(settings_.overrideBaudText), messages_.Caption(),
                       MessageBoxes::Buttons::YesNo,
                       MessageBoxes::Icon::Question) != MessageBoxes::Answer::Yes) {
        page_.RestoreLogSettings();
        return OverrideResult::Declined;
    }

    const int passed = device_.StartPassThrough(settings_.timeoutByte, settings_.overrideBaudIndex,
                                                settings_.flag, settings_.routeCode);
    // On a refusal the device is told to end the unconfirmed pass-through.
    if (passed != kResultOk)
        device_.EndUnconfirmedPassThrough();
    // The port is closed in both cases, which frees the line for the override program.
    device_.GetPort().Close();
    if (passed != kResultOk) {
        messages_.Tell(kPassThroughFailed);
        page_.RestoreLogSettings();
        return OverrideResult::PassThroughRefused;
    }

    const bool none = settings_.program == kNoProgram;
    bool started = false;
    // The stop flag is checked only after the pass-through has started, so stopping here still
    // goes through Exit.
    if (!keepGoing_->load()) {
        // Stopped before anything was started: the pass-through ends at once.
        const OverrideResult ended = Exit();
        page_.RestoreLogSettings();
        return ended;
    }
    if (!none) {
        // Pending stdio output is written out before the child process starts.
        std::fflush(nullptr);
        const OverrideCommand command =
            ResolveOverrideCommand(settings_, device_.GetProfile(), programDirectory_);
        started = launcher_.Start(command.program, command.args, command.workingDirectory);
        if (started) {
            status_.SetStatus("Waiting for " + settings_.title + " to end");
            messages_.Show(RunningMessage(), kRunningCaption, MessageBoxes::Buttons::Ok,
                           MessageBoxes::Icon::Warning);
            // If WaitForExit returns false, the status says the program was left running, and Exit
            // follows anyway.
            if (!launcher_.WaitForExit(*keepGoing_))
                status_.SetStatus(settings_.title + " was left running");
        } else {
            messages_.Tell(FailedToStartMessage(command.program, launcher_.StartError()));
        }
    }

    OverrideResult result = OverrideResult::Done;
    if (!none) {
        result = Exit();
        // A failure from Exit keeps its own result and takes precedence over ProgramNotStarted.
        if (!started && result == OverrideResult::Done)
            result = OverrideResult::ProgramNotStarted;
    } else {
        // With no program the pass-through is not ended: the user is told how to leave it, and the
        // port reopens at the override baud.
        messages_.Show(DisconnectMessage(settings_.timeoutByte), kReturnCaption,
                       MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Information);
        if (keepGoing_->load()) {
            page_.SetBaudIndex(settings_.overrideBaudIndex);
            page_.OpenPort();
            // The line now runs at the override's rate: the status line says so.
            const MSP_Comm& port = device_.GetPort();
            status_.SetStatus(PassThroughText(port.GetPortName(), port.GetBaudRate()));
        } else {
            result = Exit();  // stopped meanwhile: the device's line is not handed on
        }
    }
    page_.RestoreLogSettings();
    return result;
}

OverrideResult OverrideJob::Exit() {
    MSP_Comm& port = device_.GetPort();
    // Ending the pass-through puts the device back: it goes on after a cancel.
    MSP_Protocol::RestoreScope restoring(port);
    page_.OpenPort();
    device_.EndPassThrough(500);
    // Waits 125 ms after ending the pass-through before the log mode changes and the device is
    // read.
    device_.GetClock().SleepMs(125);
    page_.EnterBackgroundLogMode();
    if (!keepGoing_->load()) {
        // Stopped: the device is back in its command mode; reading it is left for later.
        page_.RestoreLogSettings();
        return OverrideResult::Done;
    }
    OverrideResult result = OverrideResult::Done;
    status_.SetStatus("Reading the device");
    // A failed reread is reported, but the port stays open and the job still ends normally.
    if (device_.ReadDeviceInfo() != kResultOk) {
        messages_.Tell(kRereadFailed);
        result = OverrideResult::ReadAfterFailed;
    }
    page_.RestoreLogSettings();
    return result;
}

}  // namespace kestrune
