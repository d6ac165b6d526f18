#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/DeviceSession.h"
#include "radio/RadioConfigForm.h"
#include "radio/RadioConfigJobs.h"
#include "radio/SystemSettingsPart.h"

namespace kestrune::cli {

// Where the utility keeps its backups: the "backups" folder beside its profile.
std::filesystem::path DefaultBackupFolder();

// The device, the radio form and the radio tab's jobs for one command, with the device and its
// radio read as the tab's Read reads them. Takes --port, --baud and --backup-dir.
class RadioSession {
public:
    RadioSession(const char* name, Args& args, CommandContext& context);

    // Checks the arguments; false after printing the problem.
    bool Usage(Args& args);
    // Takes the command's FILE from the arguments left once the options are taken (it may stand
    // anywhere among them); nothing after printing that it is required.
    std::optional<std::filesystem::path> File(Args& args);
    // Opens the port and reads the device and its radio as the tab's Read does; an exit code.
    int Read();

    CISMDevice& Device() { return session_.Device(); }
    DeviceSession& Session() { return session_; }
    radio::RadioConfigForm& Form() { return *form_; }
    radio::RadioConfigJobs& Jobs() { return *jobs_; }
    // The System Config page of the device's family: after a load, the file's settings.
    SystemConfigModel& SystemPage() { return system_->Page(); }
    StatusLine& Status() { return status_; }
    MessageBoxes& Messages() { return messages_; }
    std::filesystem::path BackupFolder() const;

private:
    std::string name_;
    CommandContext& context_;
    DeviceSession session_;
    std::optional<std::string> backupFolder_;
    SilentStatusLine status_;
    TerminalMessages messages_;
    std::unique_ptr<radio::RadioConfigForm> form_;
    std::unique_ptr<radio::OwnSystemPage> system_;
    std::unique_ptr<radio::RadioConfigJobs> jobs_;
};

// "radio 6.3 and later" for a field that needs a radio version; empty for one every radio has.
std::string SinceVersionText(const radio::FieldDef& field);

// What writing the form's values would change: the radio's fields as the radio's version lets
// them in, then (withSystem: settings loaded from a file are to be written) the system page's
// settings. The key's values are named only when showKey.
struct PendingChanges {
    std::vector<std::string> lines;  // "Network ID: 1 -> 51"
    // The changes only the Admin level may make, by name ("Mode", "Routing Matrix").
    std::vector<std::string> adminOnly;
    bool Empty() const { return lines.empty(); }
};
PendingChanges ListChanges(RadioSession& session, bool withSystem, bool showKey);
// "Would change:" (dry run) or "Changes:", then a line per change; nothing when there is none.
void PrintChanges(const PendingChanges& changes, bool dryRun, std::ostream& out);
// "Mode, Max Power and the routing switch" for a message.
std::string NameList(const std::vector<std::string>& names);

}  // namespace kestrune::cli
