/*
 * Runs radio show and the config command's save and load actions; config show and set are handed
 * to their own runners. Each action builds a RadioSession from its Args and checks usage. Where
 * needed, it asks the password through AdminAccess before session.Read opens and reads the device.
 * The form then turns the radio image into values and a PageState whose flags and problems both
 * printers use. Load checks the file, reads the device, takes in the file, lists and checks the
 * changes, and writes last, with the interrupt guard deciding whether the write starts.
 */
#include "cli/RadioConfigCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/AdminAccess.h"
#include "cli/ConfigShowCommand.h"
#include "cli/DeviceSession.h"
#include "cli/Interrupt.h"
#include "cli/RadioSession.h"
#include "cli/SetCommands.h"
#include "link/transport/RegularFile.h"
#include "radio/ConfigurationCheck.h"
#include "radio/RadioConfigFile.h"
#include "radio/RadioConfigJobs.h"
#include "sysconfig/SettingsListing.h"

namespace kestrune::cli {

namespace {

using radio::FieldDef;
using radio::FieldKind;

// Copies count bytes from offset of the image into a string, for fixed-width text such as the
// 4-byte year at 0x18.
std::string Chars(const RadioBytes& image, size_t offset, size_t count) {
    return std::string(reinterpret_cast<const char*>(&image[offset]), count);
}

// Prints the version and identifier lines, then every non-identifier field under its group name,
// then whether the values are valid with each problem.
void PrintShowText(const RadioBytes& image, const radio::FormValues& values,
                   const radio::PageState& state, int version, bool showKey, std::ostream& out) {
    out << "Radio version:     " << Latin1ToUtf8(radio::RadioVersionText(image)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kMac)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kFirmware)) << "\n"
        << Latin1ToUtf8(values.Text(radio::id::kYear)) << "\n\n";
    // A heading prints whenever a field's group differs from the previous field's. A group split
    // by another group therefore gets two headings.
    const char* group = "";
    for (const FieldDef& f : radio::RadioFields()) {
        if (f.kind == FieldKind::Identifier)
            continue;
        if (std::string(group) != f.group) {
            group = f.group;
            out << group << "\n";
        }
        std::string name = std::string("  ") + f.name;
        // The name with its two-space indent is padded to 32 characters so values line up; a
        // longer name pushes its value right.
        name.resize(std::max<size_t>(name.size(), 32), ' ');
        std::string value = Latin1ToUtf8(radio::ValueText(f, values));
        // A non-empty unit string has a non-zero first character.
        if (*f.unit)
            value += std::string(" ") + f.unit;
        // The utility hides the key from the restricted user.
        if (f.id == radio::id::kKey && !showKey)
            value = "(shown at the Admin level: --admin)";
        std::string line = name + value;
        if (state.Flagged(f.id))
            line += "   INVALID";
        // sinceVersion is compared with the radio's version in tenths. Fields newer than the radio
        // are still printed, only marked.
        if (f.sinceVersion > version)
            line += "   (" + SinceVersionText(f) + ", not on this radio)";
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

// One field by its script name, in its unit, with its raw byte beside it where it has a code.
void AddField(JsonObject& object, const FieldDef& f, const radio::FormValues& values,
              const RadioBytes& image) {
    // v is the form's number for the field, and how it is written depends on the field's kind.
    const int v = values.Get(f.id);
    switch (f.kind) {
        case FieldKind::Byte:
            // A value that is not a number is written as null, under the code key as well.
            if (v == radio::kNotANumber)
                object.Null(f.key);
            else if (f.scale != 1.0)
                object.Real(f.key, v * f.scale, 1);
            else
                object.Int(f.key, v);
            if (f.codeKey)
                object.IntOrNull(f.codeKey, v == radio::kNotANumber ? std::nullopt
                                                                    : std::optional<long long>(v));
            return;
        case FieldKind::Check:
            object.Bool(f.key, v != 0);
            return;
        case FieldKind::Combo: {
            // Empty text means no list entry matches and is written as null. The baud list's
            // entries are the rate in digits, which std::stol turns into a number.
            const std::string text = radio::ValueText(f, values);
            if (text.empty())
                object.Null(f.key);
            else if (f.id == radio::id::kBaud)
                object.Int(f.key, std::stol(text));  // the rate in baud
            else
                object.Text(f.key, text);
            if (f.codeKey)
                object.Int(f.codeKey, image[f.offset]);
            return;
        }
        case FieldKind::HexText:
            object.Text(f.key, values.Text(f.id));
            return;
        case FieldKind::Identifier:
            return;
    }
}

void PrintShowJson(const RadioBytes& image, const radio::FormValues& values,
                   const radio::PageState& state, int version, int family, bool showKey,
                   std::ostream& out) {
    // Six two-digit hex pairs and five spaces take 6 * 2 + 5 = 17 characters plus the terminator,
    // within the 20 bytes.
    char mac[20];
    std::snprintf(mac, sizeof mac, "%02X %02X %02X %02X %02X %02X", image[0x80], image[0x81],
                  image[0x82], image[0x83], image[0x84], image[0x85]);
    JsonObject settings;
    JsonArray invalid, notOnThisRadio;
    for (const FieldDef& f : radio::RadioFields()) {
        // A hidden key is left out of settings entirely, unlike the text output, which shows a
        // placeholder.
        if (f.kind == FieldKind::Identifier || (f.id == radio::id::kKey && !showKey))
            continue;
        AddField(settings, f, values, image);
        if (state.Flagged(f.id))
            invalid.Raw(JsonString(f.key));
        if (f.sinceVersion > version)
            notOnThisRadio.Raw(JsonString(f.key));
    }
    JsonArray problems;
    for (const std::string& problem : state.problems)
        problems.Text(problem);
    // family arrives one-based from the caller.
    out << JsonObject()
               .Int("family", family)
               .Text("radioVersion", radio::RadioVersionText(image))
               .String("macAddress", mac)
               .Text("firmwareVersion", Chars(image, 0x1D, 7))
               .Text("year", Chars(image, 0x18, 4))
               .Raw("settings", settings.Str())
               .Bool("encryptionKeyShown", showKey)
               .Bool("valid", state.valid)
               .Raw("invalid", invalid.Str())
               .Raw("notOnThisRadio", notOnThisRadio.Str())
               .Raw("problems", problems.Str())
               .Str()
        << "\n";
}

// Usage is checked first, then the target and whether it exists, and only then is the device read.
// A file that would be refused costs no device read.
int RunSave(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool force = args.Flag("--force");
    RadioSession session("config save", args, context);
    const std::optional<std::filesystem::path> operand = session.File(args);
    if (!operand || !session.Usage(args))
        return kExitUsage;
    const std::filesystem::path& file = *operand;
    // A file of the user's is replaced only when asked for, never a link, device or FIFO, and
    // that is known before the device is read.
    std::error_code ec;
    std::string notRegular;
    // Any target that is not a regular file ends here with kExitFailed, even with --force.
    if (!IsRegularFileTarget(file.string(), notRegular)) {
        context.err << "kestrune config save: " << notRegular << "\n";
        return kExitFailed;
    }
    // symlink_status does not follow links, so a name that is a link counts as existing. The
    // error_code form keeps a failing check from throwing.
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        context.err << "kestrune config save: " << file.string()
                    << " exists; --force replaces it\n";
        return kExitFailed;
    }
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    if (session.Jobs().SaveConfigFile(file, session.Messages(), false) != kResultOk)
        return kExitFailed;
    // The size is read back from the written file.
    context.out << "Saved " << file.string() << " (" << std::filesystem::file_size(file)
                << " bytes)\n";
    return kExitOk;
}

// Checks the file, reads the device, takes in the file, prints the changes and checks every value
// before anything is written. A dry run, a file that changes nothing, or an interrupt before the
// write all end without writing.
int RunLoad(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool dryRun = args.Flag("--dry-run");
    AdminAccess admin("config load", args, context);
    RadioSession session("config load", args, context);
    const std::optional<std::filesystem::path> operand = session.File(args);
    if (!operand || !session.Usage(args))
        return kExitUsage;
    const std::filesystem::path& file = *operand;
    // The whole file is checked before the device is even opened.
    const radio::ConfigFileRead checked = radio::ReadConfigFile(file);
    // Any file problem is refused here, before the device is opened.
    if (checked.problem != radio::FileProblem::None) {
        context.err << "kestrune config load: " << file.string() << ": "
                    << radio::text::kNotConfigFile << " (" << checked.detail << ")\n";
        return kExitFailed;
    }
    // When the password was asked for on the command line, it is granted before the device is
    // read, and that grant lets the key's values be listed.
    if (admin.Asked() && !admin.Grant("showing the encryption key"))
        return kExitDenied;
    InterruptGuard interrupt;  // a first Ctrl-C lets the write finish, or keeps it from starting
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = session.Device();
    // A failure here returns 1 before any change is listed.
    if (session.Jobs().LoadConfigFile(file, session.Messages()) != kResultOk)
        return kExitFailed;

    const PendingChanges changes = ListChanges(session, true, admin.Asked());
    // The changes are printed before the check, so a refused file and a dry run still show them.
    PrintChanges(changes, dryRun, context.out);
    SystemConfigModel& system = session.SystemPage();
    const radio::ConfigurationCheck check =
        radio::CheckConfiguration(device, session.Form().Values(), &system);
    // Radio problems are listed first, then system problems with their prefix; either kind refuses
    // the whole file.
    if (!check.Valid()) {
        context.err << "kestrune config load: the file's values are not valid for this device:\n";
        for (const std::string& problem : check.radio)
            context.err << "  " << problem << "\n";
        for (const std::string& problem : check.system)
            context.err << "  system settings: " << problem << "\n";
        return kExitFailed;
    }
    // A file with no changes exits 0, with or without --dry-run.
    if (changes.Empty()) {
        context.out << "The device already holds the file's values.\n";
        return kExitOk;
    }
    if (dryRun)
        return kExitOk;
    // What the utility lets only the administrator change needs the password here too.
    if (!changes.adminOnly.empty() && !admin.Grant("changing " + NameList(changes.adminOnly)))
        return kExitDenied;
    // A Ctrl-C seen before this point keeps the write from starting.
    if (interrupt.Requested()) {
        context.err << "kestrune config load: interrupted; nothing was written\n";
        return kExitFailed;
    }
    // Taken before WriteToRadio, so the closing message reflects what differed from the device at
    // the start.
    const bool systemChanges = !DescribeChanges(device, system.Applied(device)).empty();
    if (session.Jobs().WriteToRadio(session.Status(), session.Messages()) != kResultOk)
        return kExitFailed;
    // A Ctrl-C during the write did not stop it; the write ran to its end and was read back.
    if (interrupt.Requested())
        context.err << "kestrune config load: interrupted; the write was finished and read back\n";
    context.out << (systemChanges ? "The system settings and the radio were written and read back."
                                  : "The radio was written and read back.")
                << " What the device held before is kept in "
                << session.Jobs().LastBackup().string() << "\n";
    return kExitOk;
}

// The first word picks the action and the rest is passed on. A missing or unknown action is a
// usage error.
int RunConfig(const std::vector<std::string>& arguments, CommandContext& context) {
    if (!arguments.empty() && arguments[0] == "save")
        return RunSave({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "load")
        return RunLoad({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "show")
        return RunConfigShow({arguments.begin() + 1, arguments.end()}, context);
    if (!arguments.empty() && arguments[0] == "set")
        return RunConfigSet({arguments.begin() + 1, arguments.end()}, context);
    context.err << "kestrune config: the actions are \"show\", \"set\", \"save\" and \"load\"\n";
    return kExitUsage;
}

}  // namespace

// Prints the radio's fields as text or JSON. The password, when asked for, is granted before the
// port is opened, and only then is the key shown. The exit status is 1 when the values are not
// valid, even though they were printed.
int RunRadioShow(const std::vector<std::string>& arguments, CommandContext& context) {
    Args args(arguments);
    const bool json = args.Flag("--json");
    AdminAccess admin("radio show", args, context);
    RadioSession session("radio show", args, context);
    if (!session.Usage(args))
        return kExitUsage;
    // The key is shown only at the Admin level, and the password is asked before the port is.
    if (admin.Asked() && !admin.Grant("showing the encryption key"))
        return kExitDenied;
    const bool showKey = admin.Asked();
    if (const int exit = session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = session.Device();
    const RadioBytes& image = device.RadioImageBytes();
    radio::RadioConfigForm& form = session.Form();
    // The form takes the image and refreshes before its values and state are read by the printers.
    form.ShowImage();
    form.RefreshControls();
    // The radio's version in tenths, compared with each field's sinceVersion.
    const int version = RadioImage::VersionTenths(image);
    if (json)
        PrintShowJson(image, form.Values(), form.State(), version, device.GetFamilyIndex() + 1,
                      showKey, context.out);
    else
        PrintShowText(image, form.Values(), form.State(), version, showKey, context.out);
    // Invalid values give kExitFailed after printing.
    return form.State().valid ? kExitOk : kExitFailed;
}

const Command& ConfigCommand() {
    // Kept static so help.c_str() stays valid for the static Command; kConfigSetHelp is appended
    // to it.
    static const std::string help =
        std::string(
            "Usage: kestrune config show --port NAME [--json]\n"
            "       kestrune config set NAME=VALUE... --port NAME [--dry-run] (below)\n"
            "       kestrune config save FILE --port NAME [--baud RATE] [--force]\n"
            "       kestrune config load FILE --port NAME [--baud RATE] [--dry-run]\n"
            "                                 [--backup-dir DIR] [--password-stdin]\n"
            "\n"
            "show reads the device and prints its family's system settings by name.\n"
            "\n"
            "save reads the device and its radio and writes the radio configuration file the\n"
            "Radio Config tab saves: the radio image as a hex dump, then the system settings. An\n"
            "existing FILE is replaced only with --force (whole or not at all; a link, folder,\n"
            "device or pipe of that name never).\n"
            "\n"
            "load checks the whole file first (a file that is not a radio configuration is "
            "refused\n"
            "before anything is sent), reads the device and its radio, and lists what would\n"
            "change: the radio's fields and the system settings. Every value, the radio's and the\n"
            "system settings', is checked against the device's rules before anything is written;\n"
            "a file with any value the device cannot take is refused with the reasons. Without\n"
            "--dry-run it then writes under the tabs' rules: the system settings first, when they\n"
            "differ from the device's, then the radio (only the fields the radio's version "
            "takes),\n"
            "each read back. Before the write, the radio's configuration and the system settings\n"
            "as the device holds them are kept as a .cfg backup (named by time and MAC address;\n"
            "the newest 50 of those are kept, other files in DIR are never touched) in DIR, by\n"
            "default the profile's backups folder; a write that fails part-way puts both back.\n"
            "A file that changes what the utility lets only the administrator change (the radio\n"
            "fields of the Admin level, the key, the routing switch) is written only with the\n"
            "administrator password; the key's values are listed only with it.\n"
            "\n"
            "show, save and load --dry-run send no settings, but reading the device reads its\n"
            "routing switch, which turns the device's snoop on when it is off (as every read of\n"
            "the System Config tab does).\n"
            "\n"
            "Exits 1 when the file is refused or the device or radio fails, 3 when the port\n"
            "cannot be opened, 4 without the administrator password.\n"
            "\n"
            "  --port NAME        COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
            "  --baud RATE        maintenance port rate to try first (default 9600)\n"
            "  --force            save: replace an existing FILE\n"
            "  --dry-run          load: only show what would change\n"
            "  --backup-dir DIR   where backups are kept\n"
            "  --password-stdin   load: read the administrator password from standard input\n"
            "\n") +
        kConfigSetHelp;
    static const Command command{
        "config", "show or set the system settings; save or load a configuration file (.cfg)",
        help.c_str(), RunConfig};
    return command;
}

}  // namespace kestrune::cli
