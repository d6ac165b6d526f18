#include "cli/RadioConfigCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/ConfigShowCommand.h"
#include "cli/DeviceSession.h"
#include "cli/Interrupt.h"
#include "radio/ConfigurationCheck.h"
#include "radio/RadioConfigFile.h"
#include "radio/RadioConfigJobs.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune::cli {

namespace {

using radio::FieldDef;
using radio::FieldKind;

// Where the utility's profile keeps its backups: beside the profile's settings file.
std::filesystem::path DefaultBackupFolder() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"))
        return std::filesystem::path(appData) / "Fernshade" / "backups";
#endif
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "Fernshade" / "backups";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "Fernshade" / "backups";
    return std::filesystem::path("backups");
}

// The device, the radio form and its jobs for one command, with the device and radio read.
class RadioSession {
public:
    RadioSession(const char* name, Args& args, CommandContext& context)
        : name_(name), context_(context), session_(name, args, context), messages_(context.err) {
        backupFolder_ = args.Value("--backup-dir");
    }

    // Checks the arguments; false after printing the problem.
    bool Usage(Args& args) {
        std::string error;
        if (!args.Finish(error) || !session_.Port() || session_.Port()->empty()) {
            context_.err << "kestrune " << name_ << ": "
                         << (error.empty() ? "--port NAME is required" : error) << "\n";
            return false;
        }
        return true;
    }

    // Opens the port and reads the device and its radio as the tab's Read does.
    int Read() {
        if (!session_.Open())
            return kExitNoPort;
        CISMDevice& device = session_.Device();
        form_ = std::make_unique<radio::RadioConfigForm>(device);
        system_ = std::make_unique<radio::OwnSystemPage>(device);
        jobs_ = std::make_unique<radio::RadioConfigJobs>(
            device, *form_, *system_,
            radio::RadioBackups(backupFolder_ ? std::filesystem::path(*backupFolder_)
                                              : DefaultBackupFolder()));
        const int result = jobs_->ReadFromDevice(status_, messages_);
        if (result != kResultOk && result != kResultUnsound)
            return session_.Fail("reading the device failed", result);
        return kExitOk;
    }

    CISMDevice& Device() { return session_.Device(); }
    radio::RadioConfigForm& Form() { return *form_; }
    radio::RadioConfigJobs& Jobs() { return *jobs_; }
    // The System Config page of the device's family: after a load, the file's settings.
    SystemConfigModel& SystemPage() { return system_->Page(); }
    StatusLine& Status() { return status_; }
    MessageBoxes& Messages() { return messages_; }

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

std::string Chars(const RadioBytes& image, size_t offset, size_t count) {
    return std::string(reinterpret_cast<const char*>(&image[offset]), count);
}

std::string VersionNote(const FieldDef& f) {
    if (f.sinceVersion == 0)
        return "";
    return "radio " + std::to_string(f.sinceVersion / 10) + "." +
           std::to_string(f.sinceVersion % 10) + " and later";
}

void PrintShowText(const RadioBytes& image, const radio::FormValues& values,
                   const radio::PageState& state, int version, std::ostream& out) {
    out << "Radio version:     " << Latin1ToUtf8(radio::RadioVersionText(image)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kMac)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kFirmware)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kYear)) << "\n\n";
    const char* group = "";
    for (const FieldDef& f : radio::RadioFields()) {
        if (f.kind == FieldKind::Identifier)
            continue;
        if (std::string(group) != f.group) {
            group = f.group;
            out << group << "\n";
        }
        std::string name = std::string("  ") + f.name;
        name.resize(std::max<size_t>(name.size(), 32), ' ');
        std::string value = Latin1ToUtf8(radio::ValueText(f, values));
        if (*f.unit)
            value += std::string(" ") + f.unit;
        std::string line = name + value;
        if (state.Flagged(f.id))
            line += "   INVALID";
        if (f.sinceVersion > version)
            line += "   (" + VersionNote(f) + ", not on this radio)";
        out << line << "\n";
    }
    if (state.valid) {
        out << "\nThe values are valid.\n";
    } else {
        out << "\nThe values are not valid:\n";
        for (const std::string& problem : state.problems)
            out << "  " << problem << "\n";
    }
}

void PrintShowJson(const RadioBytes& image, const radio::FormValues& values,
                   const radio::PageState& state, int version, int family, std::ostream& out) {
    char mac[20];
    std::snprintf(mac, sizeof mac, "%02X %02X %02X %02X %02X %02X", image[0x80], image[0x81],
                  image[0x82], image[0x83], image[0x84], image[0x85]);
    out << "{\"family\": " << family
        << ", \"radioVersion\": " << JsonLatin1(radio::RadioVersionText(image))
        << ", \"identifiers\": {\"macAddress\": \"" << mac
        << "\", \"firmwareVersion\": " << JsonLatin1(Chars(image, 0x1D, 7))
        << ", \"year\": " << JsonLatin1(Chars(image, 0x18, 4)) << "}, \"fields\": [";
    bool first = true;
    for (const FieldDef& f : radio::RadioFields()) {
        if (f.kind == FieldKind::Identifier)
            continue;
        out << (first ? "" : ", ") << "{\"id\": " << f.id << ", \"key\": \"" << f.key
            << "\", \"name\": " << JsonLatin1(f.name) << ", \"value\": ";
        first = false;
        const int v = values.Get(f.id);
        switch (f.kind) {
            case FieldKind::Byte:
                if (v == radio::kNotANumber)
                    out << "null";
                else
                    out << v;
                break;
            case FieldKind::Check:
                out << (v ? "true" : "false");
                break;
            default: {
                const std::string text = radio::ValueText(f, values);
                if (f.kind == FieldKind::Combo && text.empty())
                    out << "null";
                else
                    out << JsonLatin1(text);
            }
        }
        out << ", \"valid\": " << (state.Flagged(f.id) ? "false" : "true")
            << ", \"applies\": " << (f.sinceVersion <= version ? "true" : "false") << "}";
    }
    out << "], \"valid\": " << (state.valid ? "true" : "false") << ", \"problems\": [";
    for (size_t i = 0; i < state.problems.size(); ++i)
        out << (i ? ", " : "") << JsonLatin1(state.problems[i]);
    out << "]}\n";
}

// Lists what writing the loaded file would change: the radio's fields as the radio's version
// lets them in, then the system settings. Returns how many lines it printed.
size_t PrintChanges(RadioSession& session, bool dryRun, std::ostream& out) {
    CISMDevice& device = session.Device();
    const RadioBytes current = device.RadioImageBytes();
    RadioBytes edited = current;
    radio::StoreValuesInto(session.Form().Values(), edited);
    RadioBytes target = current;
    RadioImage::Merge(target, edited);
    const radio::FormValues before = radio::ValuesFromImage(current);
    const radio::FormValues after = radio::ValuesFromImage(target);
    std::vector<std::string> lines;
    for (const FieldDef& f : radio::RadioFields()) {
        const std::string was = radio::ValueText(f, before);
        const std::string will = radio::ValueText(f, after);
        if (was != will)
            lines.push_back(std::string(f.name) + ": " + Latin1ToUtf8(was) + " -> " +
                            Latin1ToUtf8(will));
    }
    // Bytes no field shows (the merge takes a few of those too) still make a change.
    if (lines.empty() && target != current)
        lines.push_back("radio image bytes no field shows");
    for (const std::string& change : DescribeChanges(device, session.SystemPage().Applied(device)))
        lines.push_back("system settings: " + change);
    if (!lines.empty())
        out << (dryRun ? "Would change:\n" : "Changes:\n");
    for (const std::string& line : lines)
        out << "  " << line << "\n";
    return lines.size();
}

int RunSave(const std::vector<std::string>& arguments, CommandContext& context) {
    if (arguments.empty() || arguments[0].rfind("--", 0) == 0) {
        context.err << "kestrune config save: FILE is required\n";
        return kExitUsage;
    }
    const std::filesystem::path file = arguments[0];
    Args args(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    const bool force = args.Flag("--force");
    RadioSession session("config save", args, context);
    if (!session.Usage(args))
        return kExitUsage;
    // A file of the user's is replaced only when asked for, and that is known before the
    // device is read.
    std::error_code ec;
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        context.err << "kestrune config save: " << file.string()
                    << " exists; --force replaces it\n";
        return kExitFailed;
    }
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    if (session.Jobs().SaveConfigFile(file, session.Messages(), false) != kResultOk)
        return kExitFailed;
    context.out << "Saved " << file.string() << " (" << std::filesystem::file_size(file)
                << " bytes)\n";
    return kExitOk;
}

int RunLoad(const std::vector<std::string>& arguments, CommandContext& context) {
    if (arguments.empty() || arguments[0].rfind("--", 0) == 0) {
        context.err << "kestrune config load: FILE is required\n";
        return kExitUsage;
    }
    const std::filesystem::path file = arguments[0];
    Args args(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    const bool dryRun = args.Flag("--dry-run");
    RadioSession session("config load", args, context);
    if (!session.Usage(args))
        return kExitUsage;
    // The whole file is checked before the device is even opened.
    const radio::ConfigFileRead checked = radio::ReadConfigFile(file);
    if (checked.problem != radio::FileProblem::None) {
        context.err << "kestrune config load: " << file.string() << ": "
                    << radio::text::kNotConfigFile << " (" << checked.detail << ")\n";
        return kExitFailed;
    }
    InterruptGuard interrupt;  // a first Ctrl-C lets the write finish, or keeps it from starting
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = session.Device();
    if (session.Jobs().LoadConfigFile(file, session.Messages()) != kResultOk)
        return kExitFailed;

    const size_t changes = PrintChanges(session, dryRun, context.out);
    SystemConfigModel& system = session.SystemPage();
    const radio::ConfigurationCheck check =
        radio::CheckConfiguration(device, session.Form().Values(), &system);
    if (!check.Valid()) {
        context.err << "kestrune config load: the file's values are not valid for this device:\n";
        for (const std::string& problem : check.radio)
            context.err << "  " << problem << "\n";
        for (const std::string& problem : check.system)
            context.err << "  system settings: " << problem << "\n";
        return kExitFailed;
    }
    if (changes == 0) {
        context.out << "The device already holds the file's values.\n";
        return kExitOk;
    }
    if (dryRun)
        return kExitOk;
    if (interrupt.Requested()) {
        context.err << "kestrune config load: interrupted; nothing was written\n";
        return kExitFailed;
    }
    const bool systemChanges = !DescribeChanges(device, system.Applied(device)).empty();
    if (session.Jobs().WriteToRadio(session.Status(), session.Messages()) != kResultOk)
        return kExitFailed;
    if (interrupt.Requested())
        context.err << "kestrune config load: interrupted; the write was finished and read back\n";
    context.out << (systemChanges ? "The system settings and the radio were written and read back."
                                  : "The radio was written and read back.")
                << " What the device held before is kept in "
                << session.Jobs().LastBackup().string() << "\n";
    return kExitOk;
}

int RunConfig(const std::vector<std::string>& arguments, CommandContext& context) {
    if (!arguments.empty() && arguments[0] == "save")
        return RunSave({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "load")
        return RunLoad({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "show")
        return RunConfigShow({arguments.begin() + 1, arguments.end()}, context);
    context.err << "kestrune config: the actions are \"show\", \"save\" and \"load\"\n";
    return kExitUsage;
}

}  // namespace

int RunRadioShow(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool json = args.Flag("--json");
    RadioSession session("radio show", args, context);
    if (!session.Usage(args))
        return kExitUsage;
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = session.Device();
    const RadioBytes& image = device.RadioImageBytes();
    radio::RadioConfigForm& form = session.Form();
    form.ShowImage();
    form.RefreshControls();
    const int version = RadioImage::VersionTenths(image);
    if (json)
        PrintShowJson(image, form.Values(), form.State(), version, device.GetFamilyIndex() + 1,
                      context.out);
    else
        PrintShowText(image, form.Values(), form.State(), version, context.out);
    return form.State().valid ? kExitOk : kExitFailed;
}

const Command& ConfigCommand() {
    static const Command command{
        "config", "show the system settings; save or load a configuration file (.cfg)",
        "Usage: kestrune config show --port NAME [--json]\n"
        "       kestrune config save FILE --port NAME [--baud RATE] [--force]\n"
        "       kestrune config load FILE --port NAME [--baud RATE] [--dry-run]\n"
        "                                 [--backup-dir DIR]\n"
        "\n"
        "show reads the device and prints its family's system settings by name.\n"
        "\n"
        "save reads the device and its radio and writes the radio configuration file the\n"
        "Radio Config tab saves: the radio image as a hex dump, then the system settings. An\n"
        "existing FILE is replaced only with --force (whole or not at all; a link, folder,\n"
        "device or pipe of that name never).\n"
        "\n"
        "load checks the whole file first (a file that is not a radio configuration is refused\n"
        "before anything is sent), reads the device and its radio, and lists what would\n"
        "change: the radio's fields and the system settings. Every value, the radio's and the\n"
        "system settings', is checked against the device's rules before anything is written;\n"
        "a file with any value the device cannot take is refused with the reasons. Without\n"
        "--dry-run it then writes under the tabs' rules: the system settings first, when they\n"
        "differ from the device's, then the radio (only the fields the radio's version takes),\n"
        "each read back. Before the write, the radio's configuration and the system settings\n"
        "as the device holds them are kept as a .cfg backup (named by time and MAC address;\n"
        "the newest 50 of those are kept, other files in DIR are never touched) in DIR, by\n"
        "default the profile's backups folder; a write that fails part-way puts both back.\n"
        "\n"
        "show, save and load --dry-run send no settings, but reading the device reads its\n"
        "routing switch, which turns the device's snoop on when it is off (as every read of\n"
        "the System Config tab does).\n"
        "\n"
        "Exits 1 when the file is refused or the device or radio fails, 3 when the port\n"
        "cannot be opened.\n"
        "\n"
        "  --port NAME        COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE        maintenance port rate to try first (default 9600)\n"
        "  --force            save: replace an existing FILE\n"
        "  --dry-run          load: only show what would change\n"
        "  --backup-dir DIR   where backups are kept\n",
        RunConfig};
    return command;
}

}  // namespace kestrune::cli
