/*
 * Builds the device session that the radio and config commands share, and the change report they
 * print before writing. The constructor hands the arguments to the DeviceSession and reads
 * --backup-dir. Usage then finishes the arguments, and Read opens the port and builds the radio
 * form, the own-system page and the jobs over one device. ListChanges compares the device's radio
 * image with the form's values merged into it, and can also compare the system page with the
 * device. PrintChanges and NameList turn the result into text.
 */
#include "cli/RadioSession.h"

#include "cli/UtilityProfile.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune::cli {

std::filesystem::path DefaultBackupFolder() {
    return UtilityFolder() / "backups";
}

// The DeviceSession takes its own options from args in the initializer list, before --backup-dir
// is read here; backupFolder_ stays empty when the option is not given.
RadioSession::RadioSession(const char* name, Args& args, CommandContext& context)
    : name_(name), context_(context), session_(name, args, context), messages_(context.err) {
    backupFolder_ = args.Value("--backup-dir");
}

bool RadioSession::Usage(Args& args) {
    std::string error;
    // A message from Finish is printed as it is; only when Finish passed is a missing or empty
    // --port named as the problem.
    if (!args.Finish(error) || !session_.Port() || session_.Port()->empty()) {
        context_.err << "kestrune " << name_ << ": "
                     << (error.empty() ? "--port NAME is required" : error) << "\n";
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> RadioSession::File(Args& args) {
    if (std::optional<std::string> operand = args.Operand())
        return std::filesystem::path(*operand);
    context_.err << "kestrune " << name_ << ": FILE is required\n";
    return std::nullopt;
}

std::filesystem::path RadioSession::BackupFolder() const {
    // --backup-dir wins; without it the folder is the profile's "backups" folder.
    return backupFolder_ ? std::filesystem::path(*backupFolder_) : DefaultBackupFolder();
}

// Form, Jobs and SystemPage dereference pointers that only this method sets, so they must not be
// used until Read has opened the port.
int RadioSession::Read() {
    if (!session_.Open())
        return kExitNoPort;
    CISMDevice& device = session_.Device();
    form_ = std::make_unique<radio::RadioConfigForm>(device);
    system_ = std::make_unique<radio::OwnSystemPage>(device);
    // jobs_ holds the form and the system page by reference. Because it is declared after form_
    // and system_, it is destroyed before them.
    jobs_ = std::make_unique<radio::RadioConfigJobs>(device, *form_, *system_,
                                                     radio::RadioBackups(BackupFolder()));
    const int result = jobs_->ReadFromDevice(status_, messages_);
    // An unsound read still counts as a read, and the command goes on with what was read; any
    // other failure ends the command through session_.Fail.
    if (result != kResultOk && result != kResultUnsound)
        return session_.Fail("reading the device failed", result);
    return kExitOk;
}

// The version is held in tenths, so a sinceVersion of 63 gives "radio 6.3 and later", and 0 gives
// an empty text.
std::string SinceVersionText(const radio::FieldDef& f) {
    if (f.sinceVersion == 0)
        return "";
    return "radio " + std::to_string(f.sinceVersion / 10) + "." +
           std::to_string(f.sinceVersion % 10) + " and later";
}

PendingChanges ListChanges(RadioSession& session, bool withSystem, bool showKey) {
    CISMDevice& device = session.Device();
    const RadioBytes current = device.RadioImageBytes();
    // The form's values are stored over a copy of the current image, and Merge then takes from
    // that copy only what it merges into a second copy. The target is therefore what a write would
    // leave.
    RadioBytes edited = current;
    radio::StoreValuesInto(session.Form().Values(), edited);
    RadioBytes target = current;
    RadioImage::Merge(target, edited);
    const radio::FormValues before = radio::ValuesFromImage(current);
    const radio::FormValues after = radio::ValuesFromImage(target);
    PendingChanges changes;
    for (const radio::FieldDef& f : radio::RadioFields()) {
        const std::string was = radio::ValueText(f, before);
        const std::string will = radio::ValueText(f, after);
        // Fields are compared by their text, so a byte change that shows no differently on any
        // field adds no line here.
        if (was == will)
            continue;
        // Unless showKey is set, the key's old and new values never appear in the output; only the
        // fact that it changes does.
        if (f.id == radio::id::kKey && !showKey)
            changes.lines.push_back(std::string(f.name) +
                                    ": changes (the key is shown at the Admin level)");
        else
            changes.lines.push_back(std::string(f.name) + ": " + Latin1ToUtf8(was) + " -> " +
                                    Latin1ToUtf8(will));
        // A field only the Admin level may change is collected by name, for the caller's message.
        if (radio::AdminOnlyField(f.id))
            changes.adminOnly.push_back(f.name);
    }
    // Bytes no field shows (the merge takes a few of those too) still make a change.
    if (changes.lines.empty() && target != current)
        changes.lines.push_back("radio image bytes no field shows");
    if (withSystem) {
        // Applied gives the device record as the system page would write it; DescribeChanges words
        // each difference from the device as read.
        const DeviceRecord applied = session.SystemPage().Applied(device);
        for (const std::string& change : DescribeChanges(device, applied))
            changes.lines.push_back("system settings: " + change);
        if (applied.GetRoutingSwitch() != device.GetRoutingSwitch())
            changes.adminOnly.push_back("the routing switch");
    }
    return changes;
}

void PrintChanges(const PendingChanges& changes, bool dryRun, std::ostream& out) {
    if (!changes.lines.empty())
        out << (dryRun ? "Would change:\n" : "Changes:\n");
    for (const std::string& line : changes.lines)
        out << "  " << line << "\n";
}

// With three names this gives "A, B and C", with two "A and B", with one the name alone, and with
// none an empty text.
std::string NameList(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace kestrune::cli
