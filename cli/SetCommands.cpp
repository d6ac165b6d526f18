/*
 * Implements "radio set" and "config set", which change named settings from NAME=VALUE arguments.
 * SetInvocation splits the command line into assignments and options, then builds the Admin access
 * and the RadioSession from the options. Each command checks every assignment's name and value
 * before the port is opened, asks for the administrator password where an assignment needs it, and
 * reads the device. It then puts the values on the radio form or the system page, lists the
 * changes and checks the whole against the form's or the page's rules. It writes only when no rule
 * is broken, the run is not a dry run and no Ctrl-C has come. The helpers turn text into whole or
 * real numbers, on/off values, list items, baud codes and tenths of a volt.
 */
#include "cli/SetCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "cli/AdminAccess.h"
#include "cli/Interrupt.h"
#include "cli/RadioSession.h"
#include "radio/ConfigurationCheck.h"
#include "sysconfig/SettingsListing.h"
#include "sysconfig/SystemConfigJobs.h"

namespace kestrune::cli {

namespace {

using radio::FieldDef;
using radio::FieldKind;

struct Assignment {
    std::string name;
    std::string value;
};

// Splits the arguments into NAME=VALUE assignments and returns the rest (options and their
// values).
std::vector<std::string> SplitAssignments(const std::vector<std::string>& arguments,
                                          std::vector<Assignment>& assignments) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const size_t equals = a.find('=');
        // An argument counts as an assignment only if it does not start with "--" and has a "="
        // after at least one character. "rfChannel=12" is split into name and value, while "=5"
        // stays among the options and operands.
        if (a.rfind("--", 0) != 0 && equals != std::string::npos && equals > 0) {
            assignments.push_back({a.substr(0, equals), a.substr(equals + 1)});
            continue;
        }
        rest.push_back(a);
        // An option's value is not an assignment, even with a "=" in it.
        if (a.rfind("--", 0) == 0 && a.find('=') == std::string::npos && i + 1 < arguments.size() &&
            arguments[i + 1].rfind("--", 0) != 0 && a != "--dry-run" && a != "--admin" &&
            a != "--password-stdin")
            rest.push_back(arguments[++i]);
    }
    return rest;
}

// Spaces, dashes and underscores are dropped and letters lowered, so "Full-Duplex", "full duplex"
// and "FULL_DUPLEX" all fold to "fullduplex".
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '-' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// A decimal number, or a hexadecimal one after "0x". A leading zero is decimal, as the tabs'
// edits read it (never octal: "010" is ten).
std::optional<long> WholeNumber(const std::string& text) {
    // The sign is skipped when looking for "0x", so "-0x10" is read in base 16 as -16.
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // "0x" needs at least one digit after it. "0x" alone is read in base 10, which stops at the x,
    // and is then refused because end does not reach the terminator.
    const bool hex = text.size() > sign + 2 && text[sign] == '0' &&
                     (text[sign + 1] == 'x' || text[sign + 1] == 'X');
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    // Text that is empty, has anything left after the number, or overflows long is refused.
    if (text.empty() || *end != '\0' || errno != 0)
        return std::nullopt;
    return value;
}

std::optional<double> RealNumber(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also accepts infinities and NaN; the isfinite check refuses them.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> OnOff(const std::string& text) {
    const std::string v = Folded(text);
    // The text is folded first, so "On", "YES" and "true" all count.
    if (v == "on" || v == "true" || v == "yes" || v == "1")
        return 1;
    if (v == "off" || v == "false" || v == "no" || v == "0")
        return 0;
    return std::nullopt;
}

// The item of a list that text names (ignoring case, blanks and dashes); -1 for none.
int ItemIndex(const std::vector<const char*>& items, const std::string& text) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (Folded(items[i]) == Folded(text))
            return static_cast<int>(i);
    }
    return -1;
}

std::string ItemsText(const std::vector<const char*>& items) {
    std::vector<std::string> names(items.begin(), items.end());
    return NameList(names);
}

// Prints the problem under the command's name and gives the bad-command-line exit code, so a
// caller can return it directly.
int Usage(CommandContext& context, const char* name, const std::string& problem) {
    context.err << "kestrune " << name << ": " << problem << "\n";
    return kExitUsage;
}

// One run of a set command: its assignments, its options, the Admin level and the device
// session they ask for, taken from the command line in that order.
struct SetInvocation {
    // Members are built in the order they are declared. assignments exists before args, so args
    // can be filled from SplitAssignments; --dry-run, then the Admin options, then the session's
    // options are taken from args in that order.
    SetInvocation(const char* name, const std::vector<std::string>& arguments,
                  CommandContext& context)
        : name(name),
          context(context),
          args(SplitAssignments(arguments, assignments)),
          dryRun(args.Flag("--dry-run")),
          admin(name, args, context),
          session(name, args, context) {}
    // kExitOk when the command line can be carried out; otherwise what was wrong has been said.
    int Check() {
        // The session's Usage finishes the arguments, so it must come after every option has been
        // taken, including those taken by AdminAccess.
        if (!session.Usage(args))
            return kExitUsage;
        if (assignments.empty())
            return Usage(context, name, "give at least one NAME=VALUE");
        return kExitOk;
    }

    const char* name;
    CommandContext& context;
    std::vector<Assignment> assignments;
    Args args;
    bool dryRun;
    AdminAccess admin;
    RadioSession session;
};

// --- radio set ---

// One radio field's new value, checked for its form: a number, a check, a list item, or a hex
// text. Whether it lies in the field's range is the form's rules' to say, with their message.
struct RadioValue {
    const FieldDef* field = nullptr;
    int number = 0;
    std::string text;  // hex fields
};

std::optional<RadioValue> ParseRadioValue(const Assignment& a, std::string& error) {
    // FindFieldByKey also finds a field by its code key; byCode below tells the two kinds of name
    // apart.
    const FieldDef* f = radio::FindFieldByKey(a.name);
    if (!f) {
        std::vector<std::string> names;
        for (const FieldDef& field : radio::RadioFields()) {
            // Identifier fields are left out of the list because they cannot be set.
            if (field.kind != FieldKind::Identifier)
                names.push_back(field.key);
        }
        error = "no radio setting is called \"" + a.name + "\"; the settings are " +
                NameList(names) + " (kestrune radio show --json lists them with their values)";
        return std::nullopt;
    }
    RadioValue v;
    v.field = f;
    const bool byCode = f->codeKey && a.name == f->codeKey;
    const std::string wants = std::string(a.name) + " wants ";
    switch (f->kind) {
        case FieldKind::Identifier:
            error = a.name + " is the radio's own and cannot be set";
            return std::nullopt;
        case FieldKind::Byte: {
            // A code key or an unscaled field takes a whole byte. The error message quotes the
            // field's own min and max, while the form's rules later judge that range.
            if (byCode || f->scale == 1.0) {
                const std::optional<long> n = WholeNumber(a.value);
                if (!n || *n < 0 || *n > 255) {
                    error = wants + "a whole number from " + std::to_string(f->min) + " to " +
                            std::to_string(f->max) + ", not \"" + a.value + "\"";
                    return std::nullopt;
                }
                v.number = static_cast<int>(*n);
                return v;
            }
            // A value in the field's unit: a whole number of its steps.
            const std::optional<double> x = RealNumber(a.value);
            // Scaled fields take a value in the field's unit, converted to steps. With a scale of
            // 0.1, "1.5" gives 15 steps, while "1.55" gives 15.5 steps and is refused because it
            // is not a whole number of steps.
            const double steps = x ? *x / f->scale : -1;
            if (!x || steps < 0 || steps > 255 || std::fabs(steps - std::round(steps)) > 1e-9) {
                error = wants + JsonNumber(f->min * f->scale, 1) + " to " +
                        JsonNumber(f->max * f->scale, 1) + " in steps of " +
                        JsonNumber(f->scale, 1) + ", not \"" + a.value + "\"";
                return std::nullopt;
            }
            // lround removes the small floating error that the 1e-9 tolerance let through.
            v.number = static_cast<int>(std::lround(steps));
            return v;
        }
        case FieldKind::Check: {
            const std::optional<int> on = OnOff(a.value);
            if (!on) {
                error = wants + "on or off, not \"" + a.value + "\"";
                return std::nullopt;
            }
            v.number = *on;
            return v;
        }
        case FieldKind::Combo: {
            // A code key takes the byte the radio stores, and the list position is looked up from
            // the field's codes.
            if (byCode) {
                // The raw byte: a byte no item stands for leaves the list without a selection.
                const std::optional<long> n = WholeNumber(a.value);
                if (!n || *n < 0 || *n > 255) {
                    error = wants + "a byte, 0 to 255 (or 0x00 to 0xFF), not \"" + a.value + "\"";
                    return std::nullopt;
                }
                const auto at = std::find(f->codes.begin(), f->codes.end(), *n);
                v.number = at == f->codes.end() ? -1 : static_cast<int>(at - f->codes.begin());
                return v;
            }
            // A list item is matched by folded text, and its position in items is what the form
            // stores.
            v.number = ItemIndex(f->items, a.value);
            if (v.number < 0) {
                error = wants + "one of " + ItemsText(f->items) + ", not \"" + a.value + "\"";
                return std::nullopt;
            }
            return v;
        }
        case FieldKind::HexText: {
            std::string text = a.value;
            // Also without the blanks: "0A1B2C..."
            if (text.find(' ') == std::string::npos && text.size() == 2 * f->count) {
                std::string spaced;
                for (size_t i = 0; i < text.size(); i += 2)
                    spaced += (i ? " " : "") + text.substr(i, 2);
                text = spaced;
            }
            const std::optional<std::string> normal = radio::NormaliseHexGroups(text, f->count);
            if (!normal) {
                error = wants + std::to_string(f->count) +
                        " bytes as two hex digits each (\"0A 1B 2C ...\"), not \"" + a.value + "\"";
                return std::nullopt;
            }
            v.text = *normal;
            return v;
        }
    }
    // Reached only by a kind the switch does not list, which is refused without a message.
    return std::nullopt;
}

}  // namespace

const char* const kRadioSetHelp =
    "Usage: kestrune radio set NAME=VALUE... --port NAME [--baud RATE] [--dry-run]\n"
    "                          [--backup-dir DIR] [--password-stdin]\n"
    "\n"
    "Changes radio settings by the names \"kestrune radio show --json\" gives them, in the\n"
    "same units: rfChannel=12, baud=19200, rangeRefreshMs=200 (or rangeRefreshCode=10),\n"
    "interfaceTimeoutMs=1.5, deliveryMode=Broadcast, enableEncryption=on,\n"
    "destAddress=\"00 11 22 33 44 55\". Every value is checked first, then the device and its\n"
    "radio are read, the changes listed, and the whole configuration checked against the\n"
    "radio's rules and the device's (as the Radio Config tab does: a value out of its range,\n"
    "\"14400\" baud, Stream with Full Duplex, the RS-485 rules); nothing is written when any\n"
    "rule is broken. Then, as the tab writes: the device and the radio must be the ones read,\n"
    "what the radio holds is kept as a .cfg backup in DIR (by default the profile's backups\n"
    "folder), the radio is written and read back, and on a wireless I/O client the Modbus\n"
    "and maintenance rates follow the radio's baud rate. A write that fails puts the radio\n"
    "back as it was.\n"
    "Only Network ID, RF Channel, Sync To Channel, Sync Channel, Baud Rate and Client Auto RF\n"
    "Channel may be changed at the Restricted Use level; every other setting needs the\n"
    "administrator password, asked before the port is opened.\n"
    "Exits 0 when written and read back (or nothing to change), 1 when a value is refused or\n"
    "the write failed, 2 on a bad command line, 3 when the port cannot be opened, 4 without\n"
    "the administrator password.\n"
    "\n"
    "  --dry-run          only list what would change\n"
    "  --backup-dir DIR   where backups are kept\n";

int RunRadioSet(const std::vector<std::string>& arguments, CommandContext& context) {
    constexpr const char* kName = "radio set";
    SetInvocation run(kName, arguments, context);
    // A bad command line ends the run before any value is parsed.
    if (const int exit = run.Check(); exit != kExitOk)
        return exit;

    // Every value is checked before the port is opened.
    std::vector<RadioValue> values;
    std::vector<std::string> adminOnly;
    for (const Assignment& a : run.assignments) {
        std::string error;
        const std::optional<RadioValue> v = ParseRadioValue(a, error);
        if (!v)
            return Usage(context, kName, error);
        // Fields are compared by pointer. A field's key and its code key lead to the same
        // FieldDef, so giving both, such as rangeRefreshMs with rangeRefreshCode, is refused as
        // given twice.
        for (const RadioValue& earlier : values) {
            if (earlier.field == v->field)
                return Usage(context, kName, std::string(v->field->key) + " is given twice");
        }
        values.push_back(*v);
        if (radio::AdminOnlyField(v->field->id))
            adminOnly.push_back(v->field->name);
    }
    // What only the administrator may change is refused before anything touches the device.
    if (!adminOnly.empty() && !run.admin.Grant("changing " + NameList(adminOnly)))
        return kExitDenied;
    // Once the Admin level has been asked for, a second grant is needed before the change list
    // names the key's values; Asked is passed to ListChanges as showKey.
    if (run.admin.Asked() && !run.admin.Grant("showing the encryption key"))
        return kExitDenied;

    InterruptGuard interrupt;  // a first Ctrl-C lets the write finish, or keeps it from starting
    if (const int exit = run.session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = run.session.Device();
    radio::RadioConfigForm& form = run.session.Form();
    // The form is filled from what was read before the assignments go on it, so the settings the
    // command does not name stay as the radio holds them.
    form.ShowImage();
    const int version = RadioImage::VersionTenths(device.RadioImageBytes());
    for (const RadioValue& v : values) {
        // Versions are compared in tenths: a field with sinceVersion 63 is refused on a radio at
        // 60, and nothing has been written at that point.
        if (v.field->sinceVersion > version) {
            context.err << "kestrune radio set: " << v.field->key << " is not on this radio ("
                        << SinceVersionText(*v.field) << ", this radio is "
                        << Latin1ToUtf8(radio::RadioVersionText(device.RadioImageBytes()))
                        << "); nothing was written\n";
            return kExitFailed;
        }
        if (v.field->kind == FieldKind::HexText)
            form.SetHexText(v.field->id, v.text);
        else
            form.Values().Set(v.field->id, v.number);
    }

    // The changes are printed before the rules are checked, so a refused run still shows what it
    // tried to change.
    const PendingChanges changes = ListChanges(run.session, false, run.admin.Asked());
    PrintChanges(changes, run.dryRun, context.out);
    const radio::ConfigurationCheck check =
        radio::CheckConfiguration(device, form.Values(), nullptr);
    if (!check.Valid()) {
        context.err << "kestrune radio set: " << radio::text::kInvalidEntries
                    << " Nothing was written:\n";
        for (const std::string& problem : check.radio)
            context.err << "  " << problem << "\n";
        return kExitFailed;
    }
    // An unchanged configuration still has to pass the rules above before it exits 0.
    if (changes.Empty()) {
        context.out << "The radio already holds these values.\n";
        return kExitOk;
    }
    if (run.dryRun)
        return kExitOk;
    // A Ctrl-C during the read or the checks stops the run here, before the write starts. One that
    // arrives during the write lets it finish and is only reported afterwards.
    if (interrupt.Requested()) {
        context.err << "kestrune radio set: interrupted; nothing was written\n";
        return kExitFailed;
    }
    if (run.session.Jobs().WriteToRadio(run.session.Status(), run.session.Messages()) != kResultOk)
        return kExitFailed;
    if (interrupt.Requested())
        context.err << "kestrune radio set: interrupted; the write was finished and read back\n";
    context.out << "The radio was written and read back. What it held before is kept in "
                << run.session.Jobs().LastBackup().string() << "\n";
    return kExitOk;
}

// --- config set ---

namespace {

// The names of the system settings a script reads ("config show --json") that describe the
// device rather than set it.
bool IsReadOnlySetting(const std::string& name) {
    // These names are refused with their own message rather than as unknown names.
    for (const char* n : {"family", "familyName", "product", "partNumber", "revision", "ioState",
                          "ioRevision", "ioRevisionNumber", "eepromWriteCount"}) {
        if (name == n)
            return true;
    }
    return false;
}

// Which device family a setting needs, as judged by NotOnFamily from the device's FamilyTraits.
enum class Needs { Any, FamilyOne, Battery, IoClient, NotIoClient };

struct SettingName {
    const char* name;
    Needs needs;
};

// Every name a script may set, in the order the unknown-name message lists them; each needs a
// branch in ApplySetting.
constexpr SettingName kSettings[] = {
    {"routing", Needs::Any},
    {"routingCode", Needs::Any},
    {"snoop", Needs::FamilyOne},
    {"devicePort", Needs::FamilyOne},
    {"devicePortCode", Needs::FamilyOne},
    {"maintBaud", Needs::NotIoClient},
    {"maintBaudCode", Needs::NotIoClient},
    {"batterySleepVolts", Needs::Battery},
    {"batteryWakeVolts", Needs::Battery},
    {"modbusBaud", Needs::IoClient},
    {"modbusBaudCode", Needs::IoClient},
    {"modbusFormat", Needs::IoClient},
    {"modbusDataBitsCode", Needs::IoClient},
    {"modbusParityCode", Needs::IoClient},
    {"modbusStopBitsCode", Needs::IoClient},
    {"modbusMode", Needs::IoClient},
    {"modbusModeCode", Needs::IoClient},
    {"modbusAddress", Needs::IoClient},
    {"hostTimeoutSeconds", Needs::IoClient},
    {"factoryUnits", Needs::IoClient},
    {"factoryUnitsCode", Needs::IoClient},
};

const SettingName* FindSetting(const std::string& name) {
    for (const SettingName& s : kSettings) {
        if (name == s.name)
            return &s;
    }
    return nullptr;
}

bool RoutingName(const std::string& name) {
    return name == "routing" || name == "routingCode";
}

// Why the setting does not belong to the family; empty when it does.
std::string NotOnFamily(const SettingName& s, const FamilyTraits& traits) {
    switch (s.needs) {
        case Needs::Any:
            return "";
        case Needs::FamilyOne:
            return traits.familyIndex == 0 ? "" : " belongs to the first board series (family 1)";
        case Needs::Battery:
            return traits.hasBattery ? "" : " belongs to families 2 to 4";
        case Needs::IoClient:
            return traits.hasModbus ? "" : " belongs to the wireless I/O client (family 3)";
        case Needs::NotIoClient:
            return traits.hasModbus ? ": on the wireless I/O client the maintenance port runs at "
                                      "the Modbus rate; set modbusBaud"
                                    : "";
    }
    return "";
}

// A rate in baud, or a baud code (the name ends in "Code"), as a baud code.
std::optional<int> BaudCodeOf(const Assignment& a) {
    const std::optional<long> n = WholeNumber(a.value);
    if (!n)
        return std::nullopt;
    // A name ending in "Code" takes the code itself, from 0 to kBaudCodeCount - 1.
    if (a.name.size() > 4 && a.name.compare(a.name.size() - 4, 4, "Code") == 0)
        return *n >= 0 && *n < kBaudCodeCount ? std::optional<int>(static_cast<int>(*n))
                                              : std::nullopt;
    // A rate is accepted only when converting it to a code and back gives the same number, so a
    // rate no code stands for is refused.
    const int code = BaudRateToCode(static_cast<int>(*n));
    return BaudCodeToRate(code) == *n ? std::optional<int>(code) : std::nullopt;
}

// One code from a list's item or from its number (names ending in "Code").
std::optional<int> ChoiceOf(const Assignment& a, const std::vector<const char*>& items) {
    // A name without "Code" tries the item text first and then its position, so devicePort=RS422
    // and devicePort=1 both give 1. devicePortCode=RS422 is refused, because a Code name takes
    // only a number.
    const bool byCode = a.name.size() > 4 && a.name.compare(a.name.size() - 4, 4, "Code") == 0;
    if (!byCode) {
        const int index = ItemIndex(items, a.value);
        if (index >= 0)
            return index;
    }
    const std::optional<long> n = WholeNumber(a.value);
    if (n && *n >= 0 && *n < static_cast<long>(items.size()))
        return static_cast<int>(*n);
    return std::nullopt;
}

std::optional<int> TenthsOf(const std::string& text) {
    const std::optional<double> volts = RealNumber(text);
    // Volts from 0 to 1000 with at most one decimal are turned into tenths: "10.5" gives 105,
    // while "10.55" is refused.
    if (!volts || *volts < 0 || *volts > 1000)
        return std::nullopt;
    const double tenths = *volts * 10;
    if (std::fabs(tenths - std::round(tenths)) > 1e-6)
        return std::nullopt;
    return static_cast<int>(std::lround(tenths));
}

// Puts one setting on the page; false with the reason in error. The page's own rules decide
// afterwards whether the whole is valid.
bool ApplySetting(const Assignment& a, SystemConfigModel& page, std::string& error) {
    const std::string& n = a.name;
    const std::string wants = n + " wants ";
    auto refuse = [&](const std::string& what) {
        error = wants + what + ", not \"" + a.value + "\"";
        return false;
    };
    // Each branch checks the value's form and stores it on the page; the page's Problems and
    // FormatProblems judge the combination afterwards.
    if (RoutingName(n)) {
        // The item's text, or its code (the number it starts with).
        const std::optional<int> code = ChoiceOf(a, page.Traits().routingItems);
        if (!code)
            return refuse("a routing code from 0 to " +
                          std::to_string(page.Traits().RoutingCount() - 1));
        page.routing = *code;
    } else if (n == "snoop") {
        const std::optional<int> on = OnOff(a.value);
        if (!on)
            return refuse("on or off");
        page.snoop = *on;
    } else if (n == "devicePort" || n == "devicePortCode") {
        const std::optional<int> type = ChoiceOf(a, {"RS232", "RS422", "RS485"});
        if (!type)
            return refuse("RS232, RS422 or RS485");
        page.portType = *type;
    } else if (n == "maintBaud" || n == "maintBaudCode" || n == "modbusBaud" ||
               n == "modbusBaudCode") {
        const std::optional<int> code = BaudCodeOf(a);
        if (!code)
            return refuse(n.size() > 4 && n.compare(n.size() - 4, 4, "Code") == 0
                              ? "a baud code from 0 to 7"
                              : "one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
        (n.rfind("maint", 0) == 0 ? page.maintBaud : page.modbusBaud) = *code;
    } else if (n == "batterySleepVolts" || n == "batteryWakeVolts") {
        const std::optional<int> tenths = TenthsOf(a.value);
        if (!tenths)
            return refuse("volts with at most one decimal, such as 10.5");
        (n == "batterySleepVolts" ? page.sleepTenths : page.wakeTenths) = *tenths;
    } else if (n == "modbusFormat") {
        const std::string f = a.value;
        // Three characters are needed: 7 or 8 data bits, one of N, E or O in either case, and 1 or
        // 2 stop bits. "7e1" gives dataBits 0, parity 1 and stopBits 0.
        if (f.size() != 3 || (f[0] != '7' && f[0] != '8') ||
            std::string("NEOneo").find(f[1]) == std::string::npos || (f[2] != '1' && f[2] != '2'))
            return refuse("data bits, parity and stop bits, such as 8N1 or 7E1");
        page.dataBits = f[0] == '8' ? 1 : 0;
        page.parity = static_cast<int>(std::string("NEO").find(
            static_cast<char>(std::toupper(static_cast<unsigned char>(f[1])))));
        page.stopBits = f[2] == '2' ? 1 : 0;
    } else if (n == "modbusDataBitsCode" || n == "modbusParityCode" || n == "modbusStopBitsCode" ||
               n == "factoryUnitsCode") {
        // Parity codes run from 0 to 2, for N, E and O; the other codes, including
        // factoryUnitsCode, run from 0 to 1.
        const long most = n == "modbusParityCode" ? 2 : 1;
        const std::optional<long> code = WholeNumber(a.value);
        if (!code || *code < 0 || *code > most)
            return refuse("a code from 0 to " + std::to_string(most));
        (n == "modbusDataBitsCode"   ? page.dataBits
         : n == "modbusParityCode"   ? page.parity
         : n == "modbusStopBitsCode" ? page.stopBits
                                     : page.units) = static_cast<int>(*code);
    } else if (n == "modbusMode" || n == "modbusModeCode") {
        std::optional<int> mode = ChoiceOf(a, {"ASCII", "RTU"});
        // The page's name for RTU mode is accepted under any folding, so "FS-RTU" and "fsrtu" also
        // give 1.
        if (!mode && n == "modbusMode" && Folded(a.value) == "fsrtu")
            mode = 1;  // the System Config page's name for it
        if (!mode)
            return refuse("ASCII or RTU");
        page.modbusMode = *mode;
    } else if (n == "modbusAddress") {
        const std::optional<long> number = WholeNumber(a.value);
        if (!number)
            return refuse("a whole number from 0 to 255");
        // The edit holds the number in decimal, as the tab shows it; out of range it is flagged.
        page.address.SetText(std::to_string(*number));
    } else if (n == "hostTimeoutSeconds") {
        const std::optional<long> number = WholeNumber(a.value);
        if (!number)
            return refuse("a whole number of seconds from 0 to 65535");
        page.hostTimeout.SetText(std::to_string(*number));
    } else if (n == "factoryUnits") {
        const std::optional<int> units = ChoiceOf(a, {"Metric", "English"});
        if (!units)
            return refuse("Metric or English");
        page.units = *units;
    }
    // Every name in kSettings has a branch above, and names not in the table never reach here, so
    // ending here means the setting was put on the page.
    return true;
}

// The Modbus character formats the I/O client's page offers: 8N1 in either mode, 7E1 and 7O1
// in ASCII; never two stop bits. The texts are the page's own.
std::vector<std::string> FormatProblems(const SystemConfigModel& page) {
    // Trailing newlines and blanks are trimmed from the page's texts so that each prints as one
    // line.
    auto plain = [](const char* text) {
        std::string s = text;
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    };
    std::vector<std::string> problems;
    // For example, 8N2 breaks the two-stop-bits rule, 8E1 the eight-bits-with-parity rule, and 7N1
    // the seven-bits-without-parity rule; 7E1 in RTU mode breaks the last rule.
    if (page.stopBits == 1)
        problems.push_back(plain(SystemConfigModel::kTwoStopBitsText));
    if (page.dataBits == 1 && page.parity != 0)
        problems.push_back(plain(SystemConfigModel::kEightBitParityText));
    if (page.dataBits == 0 && page.parity == 0)
        problems.push_back(plain(SystemConfigModel::kSevenBitNoParityText));
    if (page.modbusMode == 1 && page.dataBits == 0)
        problems.push_back("--- FSRTU (RTU) mode takes 8 data bits, no parity ---");
    return problems;
}

}  // namespace

const char* const kConfigSetHelp =
    "Usage: kestrune config set NAME=VALUE... --port NAME [--baud RATE] [--dry-run]\n"
    "                           [--backup-dir DIR] [--password-stdin]\n"
    "\n"
    "Changes system settings by the names \"kestrune config show --json\" gives them, in the\n"
    "same units: routing=3 (or routingCode=3), snoop=on (family 1), devicePort=RS422\n"
    "(family 1), maintBaud=19200, batterySleepVolts=10.2, batteryWakeVolts=11.0, and on a\n"
    "wireless I/O client modbusBaud=19200 (the maintenance port follows it), modbusFormat=7E1,\n"
    "modbusMode=RTU, modbusAddress=12, hostTimeoutSeconds=30, factoryUnits=English; a\n"
    "setting's code may be given by its \"...Code\" name. Every value is checked first, then\n"
    "the device is read, the changes listed and the whole page checked against the System\n"
    "Config tab's rules (nothing is written when one is broken). Then, as the tab writes: the\n"
    "device must be the one read, its settings as read are kept as a backup in DIR (by\n"
    "default the profile's backups folder), the settings are written and read back, a write\n"
    "that fails part-way puts the device back, and on a wireless I/O client the radio's baud\n"
    "rate and Parity Mode follow the Modbus settings.\n"
    "Changing the routing switch needs the administrator password, asked before the port is\n"
    "opened.\n"
    "Exits 0 when written and read back (or nothing to change), 1 when a value is refused or\n"
    "the write failed, 2 on a bad command line, 3 when the port cannot be opened, 4 without\n"
    "the administrator password.\n"
    "\n"
    "  --dry-run          only list what would change\n"
    "  --backup-dir DIR   where backups are kept\n";

int RunConfigSet(const std::vector<std::string>& arguments, CommandContext& context) {
    constexpr const char* kName = "config set";
    SetInvocation run(kName, arguments, context);
    // A bad command line ends the run before any name is checked.
    if (const int exit = run.Check(); exit != kExitOk)
        return exit;

    // The names are checked before the port is opened; their values as far as they can be
    // without knowing the family.
    bool routing = false;
    for (size_t i = 0; i < run.assignments.size(); ++i) {
        const Assignment& a = run.assignments[i];
        if (IsReadOnlySetting(a.name))
            return Usage(context, kName,
                         a.name + " is read from the device (config show) and cannot be set");
        if (!FindSetting(a.name)) {
            std::vector<std::string> names;
            for (const SettingName& s : kSettings)
                names.push_back(s.name);
            return Usage(context, kName,
                         "no system setting is called \"" + a.name + "\"; the settings are " +
                             NameList(names));
        }
        // Duplicates are found by comparing each name with the ones before it.
        for (size_t k = 0; k < i; ++k) {
            if (run.assignments[k].name == a.name)
                return Usage(context, kName, a.name + " is given twice");
        }
        // The routing items differ by family: a routing value is checked once it is known.
        if (RoutingName(a.name)) {
            routing = true;
            continue;
        }
        // A throwaway page of the I/O client family checks each value's form before the port is
        // opened; the device's real page is filled only after the read.
        SystemConfigModel trial(kIoClientFamily);
        std::string error;
        if (!ApplySetting(a, trial, error))
            return Usage(context, kName, error);
    }
    // Only a routing assignment needs the administrator password here, and it is asked before the
    // port is opened.
    if (routing && !run.admin.Grant("changing the routing switch"))
        return kExitDenied;

    InterruptGuard interrupt;
    if (const int exit = run.session.Read(); exit != kExitOk)
        return exit;
    CISMDevice& device = run.session.Device();
    SystemConfigModel& page = run.session.SystemPage();
    // The page is filled from the device before the assignments are applied, so settings not named
    // keep the device's values.
    page.ShowValues(device);
    const FamilyTraits& traits = page.Traits();
    bool format = false;
    for (const Assignment& a : run.assignments) {
        // Every name passed FindSetting in the first loop, so the pointer is not null here.
        const std::string notHere = NotOnFamily(*FindSetting(a.name), traits);
        if (!notHere.empty()) {
            context.err << "kestrune config set: " << a.name << notHere << "; this device is "
                        << traits.familyItem << "; nothing was written\n";
            return kExitFailed;
        }
        // Settings that need the I/O client are refused while the I/O coprocessor runs its boot
        // loader.
        if (FindSetting(a.name)->needs == Needs::IoClient && device.IsIoBootLoaderRunning()) {
            context.err << "kestrune config set: the I/O coprocessor runs its boot loader: its "
                           "settings cannot be set until a firmware file is loaded (kestrune pic "
                           "load); nothing was written\n";
            return kExitFailed;
        }
        std::string error;
        if (!ApplySetting(a, page, error)) {
            context.err << "kestrune config set: " << error << "; nothing was written\n";
            return kExitFailed;
        }
        // The format checks run only when an assignment touched the data bits, parity, stop bits
        // or Modbus mode. modbusModeCode matches through its prefix, and the data-bits and
        // stop-bits codes through "BitsCode".
        format = format || a.name.rfind("modbusFormat", 0) == 0 ||
                 a.name.rfind("modbusMode", 0) == 0 ||
                 a.name.find("BitsCode") != std::string::npos || a.name == "modbusParityCode";
    }

    std::vector<std::string> problems = page.Problems(device);
    if (format) {
        for (const std::string& p : FormatProblems(page))
            problems.push_back(p);
    }
    // The changes are worked out and printed before the problems are reported, so a refused run
    // still shows what it tried to change.
    const std::vector<std::string> changes = DescribeChanges(device, page.Applied(device));
    if (!changes.empty())
        context.out << (run.dryRun ? "Would change:\n" : "Changes:\n");
    for (const std::string& change : changes)
        context.out << "  " << change << "\n";
    if (!problems.empty()) {
        context.err << "kestrune config set: " << sysconfig::kEntriesInvalid
                    << " Nothing was written:\n";
        for (const std::string& problem : problems)
            context.err << "  " << problem << "\n";
        return kExitFailed;
    }
    // A page with no changes still has to pass the rules above before it exits 0.
    if (changes.empty()) {
        context.out << "The device already holds these settings.\n";
        return kExitOk;
    }
    if (run.dryRun)
        return kExitOk;
    // As in radio set, a Ctrl-C before this point stops the run without writing, and a later one
    // only adds a message.
    if (interrupt.Requested()) {
        context.err << "kestrune config set: interrupted; nothing was written\n";
        return kExitFailed;
    }
    // The backup folder is passed as a string; WritePage records the backup it made in
    // c.lastBackup, which is printed below.
    SystemConfigContext c{device, run.session.Status(), run.session.Messages(), nullptr,
                          run.session.BackupFolder().string()};
    if (sysconfig::WritePage(c, page) != kResultOk)
        return kExitFailed;
    if (interrupt.Requested())
        context.err << "kestrune config set: interrupted; the write was finished and read back\n";
    context.out << "The system settings were written and read back. What the device held "
                   "before is kept in "
                << c.lastBackup << "\n";
    return kExitOk;
}

}  // namespace kestrune::cli
