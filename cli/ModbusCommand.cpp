/*
 * Carries out "modbus read" and "modbus write" against the wireless I/O client. RunModbusCommand
 * splits off the action word. Each action takes the register (and, for writes, the values) by
 * position and hands the rest to Args together with the line options. It then settles each item's
 * form from the register map or --width, and checks that the range stays within register 65535 and
 * 250 data bytes. Finally it opens a CModbusLink on the given clock, performs one exchange and
 * closes the link before reporting. Results print as test-page lines or JSON, and failures become
 * messages that name a refusal or the line settings to check.
 */
#include "cli/ModbusCommand.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "cli/Args.h"
#include "cli/Json.h"
#include "link/transport/TransportFactory.h"
#include "modbus/IoRegisterMap.h"
#include "modbus/ModbusCodec.h"
#include "modbus/ModbusLink.h"

namespace kestrune::cli {

namespace {

// How the I/O client's items are shown and parsed, by register number.
enum class WidthClass { Byte, Word, Long, Float, Raw };

// How one item is decoded and how many buffer bytes it takes. The fixed kinds carry widths 1, 2, 4
// and 4; only Raw takes its width from the register map or a byte count given with --width.
struct ItemForm {
    WidthClass kind = WidthClass::Float;
    size_t width = 4;
};

// How an item of the register map's class is shown: texts and records as their bytes.
ItemForm FormOf(const IoItemForm& item) {
    // Float and None fall out of the switch to the four-byte float below. Texts and records keep
    // the map's own size, so a 12-byte identity text becomes Raw with width 12.
    switch (item.itemClass) {
        case IoItemClass::Byte:
            return {WidthClass::Byte, 1};
        case IoItemClass::Word:
            return {WidthClass::Word, 2};
        case IoItemClass::Long:
            return {WidthClass::Long, 4};
        case IoItemClass::Float:
        case IoItemClass::None:
            break;
        case IoItemClass::Text:
        case IoItemClass::Record:
            return {WidthClass::Raw, item.size};
    }
    return {WidthClass::Float, 4};
}

// Reading: the register map's item (the 12-byte identity text, the 45-byte calibration
// records, ...), otherwise the test page's ranges.
ItemForm ReadFormOf(long reg) {
    // Callers have already limited the register to 0..65535, so the cast keeps its value.
    return FormOf(IoReadForm(static_cast<uint16_t>(reg)));
}

// Writing: values are given one number per item, so records are written by the ranges.
ItemForm WriteFormOf(long reg) {
    const IoItemForm item = IoWriteForm(static_cast<uint16_t>(reg));
    // A text or record register cannot take one number per item, so it is given the class
    // RangeWriteClass reports for that register, passed with a nominal size of 4.
    if (item.itemClass == IoItemClass::Text || item.itemClass == IoItemClass::Record)
        return FormOf({RangeWriteClass(static_cast<uint16_t>(reg)), 4});
    return FormOf(item);
}

// --width: a class name, or a number of bytes for items shown raw.
std::optional<ItemForm> ParseWidth(const std::string& text) {
    if (text == "byte")
        return ItemForm{WidthClass::Byte, 1};
    if (text == "word")
        return ItemForm{WidthClass::Word, 2};
    if (text == "long")
        return ItemForm{WidthClass::Long, 4};
    if (text == "float")
        return ItemForm{WidthClass::Float, 4};
    // errno is cleared because strtol only sets it on overflow; a stale value left from earlier
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long bytes = std::strtol(text.c_str(), &end, 10);
    // Base 10 here, so "0x10" stops at the 'x' and is refused. An empty text is refused too, since
    // strtol then leaves end at the start.
    if (text.empty() || *end != '\0' || errno != 0 || bytes < 1 || bytes > 250)
        return std::nullopt;
    // Byte counts 1 and 2 map to the integer classes, so "--width 1" shows a byte value rather
    // than a one-byte dump. A count of 4 stays Raw and is shown as four bytes, not as a long or
    // float.
    if (bytes == 1)
        return ItemForm{WidthClass::Byte, 1};
    if (bytes == 2)
        return ItemForm{WidthClass::Word, 2};
    return ItemForm{WidthClass::Raw, static_cast<size_t>(bytes)};
}

// Base 0 lets strtol take a 0x prefix as hex and, by the same rule, a leading 0 as octal: "0x10"
// gives 16 and "010" gives 8. The whole text must be consumed and the value must lie in min..max,
// so "12abc" or an out-of-range value (ERANGE) is refused.
std::optional<long> ParseInteger(const std::string& text, long min, long max) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max)
        return std::nullopt;
    return value;
}

// Besides overflow (ERANGE), spelled-out infinities and NaN such as "inf" or "nan" are refused, so
// only finite values reach the packer.
std::optional<float> ParseFloat(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The name reported as "width" in JSON. Raw items are all reported as "bytes", and their size goes
// separately into itemBytes.
const char* WidthName(const ItemForm& form) {
    switch (form.kind) {
        case WidthClass::Byte:
            return "byte";
        case WidthClass::Word:
            return "word";
        case WidthClass::Long:
            return "long";
        case WidthClass::Float:
            return "float";
        case WidthClass::Raw:
            break;
    }
    return "bytes";
}

// The text a raw item holds: its printable characters up to trailing zero bytes; empty when it
// holds none or anything else.
std::string PrintableText(const uint8_t* host, size_t width) {
    // length ends one past the last nonzero byte, so trailing zero padding is dropped: 41 42 00 00
    // gives "AB". A zero before that point fails the printable test below, so 41 00 42 gives an
    // empty text, and so does an all-zero item.
    size_t length = 0;
    for (size_t b = 0; b < width; ++b) {
        if (host[b] != 0)
            length = b + 1;
    }
    for (size_t b = 0; b < length; ++b) {
        if (host[b] < 0x20 || host[b] >= 0x7F)
            return "";
    }
    return std::string(reinterpret_cast<const char*>(host), length);
}

// One item as a script reads it: its register and value (a number; raw items as their bytes
// in hex and the text they hold, null when they hold none).
std::string ItemJson(long reg, const ItemForm& form, const uint8_t* host) {
    JsonObject item;
    item.Int("register", reg);
    switch (form.kind) {
        case WidthClass::Byte:
            return item.Int("value", host[0]).Str();
        case WidthClass::Word:
            return item.Int("value", modbus::UnpackUint16(host)).Str();
        case WidthClass::Long:
            return item.Int("value", modbus::UnpackInt32(host)).Str();
        case WidthClass::Float:
            return item.Real("value", static_cast<double>(modbus::UnpackFloat(host)), 6).Str();
        case WidthClass::Raw:
            break;
    }
    // Raw bytes become two uppercase hex digits each, separated by spaces: bytes 41 42 give "41
    // 42". two[4] holds a space, two digits and the terminator.
    std::string hex;
    char two[4];
    for (size_t b = 0; b < form.width; ++b) {
        std::snprintf(two, sizeof two, "%s%02X", b ? " " : "", unsigned{host[b]});
        hex += two;
    }
    item.String("bytes", hex);
    const std::string text = PrintableText(host, form.width);
    // An empty result, meaning nothing printable or an all-zero item, is written as JSON null
    // rather than as an empty string.
    if (text.empty())
        item.Null("text");
    else
        item.Text("text", text);
    return item.Str();
}

// One line per item in the form of the calibration program's test page: the register number,
// a comma and the value.
std::string FormatItem(long reg, const ItemForm& form, const uint8_t* host) {
    // 64 bytes hold any of the fixed-width lines. Raw items are built in a std::string instead,
    // since they can run to 250 bytes.
    char line[64];
    switch (form.kind) {
        case WidthClass::Word:
            // Integers are right-aligned in eight columns and floats in ten with six decimals:
            // register 78 holding 300 prints "78,     300".
            std::snprintf(line, sizeof line, "%ld,%8u", reg, unsigned{modbus::UnpackUint16(host)});
            return line;
        case WidthClass::Long:
            std::snprintf(line, sizeof line, "%ld,%8" PRId32, reg, modbus::UnpackInt32(host));
            return line;
        case WidthClass::Byte:
            std::snprintf(line, sizeof line, "%ld, 0x%x", reg, unsigned{host[0]});
            return line;
        case WidthClass::Float:
            std::snprintf(line, sizeof line, "%ld,%10.6f", reg,
                          static_cast<double>(modbus::UnpackFloat(host)));
            return line;
        case WidthClass::Raw:
            break;
    }
    // Raw items: their bytes in host order, and the text they hold when it is printable.
    std::string text = std::to_string(reg) + ",";
    for (size_t b = 0; b < form.width; ++b) {
        std::snprintf(line, sizeof line, " %02X", unsigned{host[b]});
        text += line;
    }
    const std::string printable = PrintableText(host, form.width);
    if (!printable.empty())
        text += "  \"" + printable + "\"";
    return text;
}

// --port, --baud, --format, --mode, --address and --timeout.
bool TakeLineOptions(Args& args, SCommSettings& s, std::string& error) {
    // Every option is fetched before HasError is checked, so Args has seen all of them before any
    // error is reported through Finish.
    const std::optional<std::string> port = args.Value("--port");
    const std::optional<long> baud = args.Number("--baud", 1200, 115200);
    const std::optional<std::string> format = args.Value("--format");
    const std::optional<std::string> mode = args.Value("--mode");
    const std::optional<long> address = args.Number("--address", 0, 255);
    const std::optional<long> timeout = args.Number("--timeout", 0, 60000);
    if (args.HasError())
        return args.Finish(error);
    if (!port || port->empty()) {
        error = "--port NAME is required";
        return false;
    }
    s.portName = *port;
    // The baud is mapped to the device's rate code and back again; only a rate that comes back
    // unchanged is accepted.
    s.baudIndex = BaudRateToCode(static_cast<int>(baud.value_or(9600)));
    if (BaudCodeToRate(s.baudIndex) != baud.value_or(9600)) {
        error = "--baud wants one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
        return false;
    }
    const std::string f = format.value_or("8N1");
    // The format must be exactly three characters: 7 or 8 data bits, parity N, E or O, and 1 or 2
    // stop bits. The check is case-sensitive, so "8n1" is refused.
    if (f.size() != 3 || (f[0] != '7' && f[0] != '8') || std::strchr("NEO", f[1]) == nullptr ||
        (f[2] != '1' && f[2] != '2')) {
        error = "--format wants data bits, parity and stop bits, such as 8N1 or 7E1";
        return false;
    }
    // The settings hold codes rather than counts: dataBits is 0 for 7 and 1 for 8, parity is 0/1/2
    // for N/E/O, stopBits is 0 for one and 1 for two, and mode is 1 for RTU and 0 for ASCII.
    s.dataBits = f[0] == '7' ? 0 : 1;
    s.parity = f[1] == 'N' ? 0 : (f[1] == 'E' ? 1 : 2);
    s.stopBits = f[2] == '2' ? 1 : 0;
    const std::string m = mode.value_or("rtu");
    if (m != "rtu" && m != "ascii") {
        error = "--mode wants rtu or ascii";
        return false;
    }
    s.mode = m == "rtu" ? 1 : 0;
    s.slaveAddress = static_cast<int>(address.value_or(1));
    s.responseTimeout = static_cast<int>(timeout.value_or(1000));
    s.autoBaud = 0;
    s.autoPort = 0;
    return true;
}

// What to check when the I/O client stays silent: it answers only its own address, mode and
// character format.
std::string NoReplyAdvice(const SCommSettings& s) {
    // The settings are decoded back from their codes for the message. With the defaults it reads
    // "from address 1 (RTU, 9600 baud, 8N1)". "NEO"[parity % 3] appends the single letter for the
    // parity code.
    return " from address " + std::to_string(s.slaveAddress) + " (" +
           (s.mode == 1 ? "RTU" : "ASCII") + ", " + std::to_string(BaudCodeToRate(s.baudIndex)) +
           " baud, " + (s.dataBits ? "8" : "7") + "NEO"[s.parity % 3] + (s.stopBits ? "2" : "1") +
           "): the I/O client answers only at its own settings; check --address, --mode, --baud "
           "and --format (kestrune iocal info reads them through the device)";
}

// A refusal names the I/O client's exception; any other failure, the settings to check.
std::string FailureText(const char* exchange, long reg, const SExchangeFault& fault,
                        const SCommSettings& s) {
    // Only a Refused fault means the client answered, and its exception text is quoted. Every
    // other kind is treated as no valid reply and gets the settings advice.
    if (fault.kind == SExchangeFault::Kind::Refused)
        return "kestrune modbus: the I/O client at address " + std::to_string(s.slaveAddress) +
               " refused the " + exchange + " of register " + std::to_string(reg) + ": " +
               fault.Text();
    return std::string("kestrune modbus: no valid reply to the ") + exchange + " of register " +
           std::to_string(reg) + NoReplyAdvice(s);
}

int Usage(CommandContext& context, const std::string& error) {
    context.err << "kestrune modbus: " << error << "\n";
    return kExitUsage;
}

// Opens ports through the transport factory and keeps why the last open failed.
struct ExplainingOpener {
    // operator() is const, so the detail is written through a shared pointer. Copies of the opener
    // share one string, so OpenLink sees the detail whichever copy the link called.
    std::shared_ptr<std::string> why = std::make_shared<std::string>();
    OpenOutcome operator()(const std::string& name) const {
        OpenOutcome outcome = OpenSerialTransport(name);
        *why = outcome.detail;
        return outcome;
    }
};

int OpenLink(CModbusLink& link, const ExplainingOpener& opener, const SCommSettings& settings,
             CommandContext& context) {
    link.SetSettings(settings);
    // On failure, the opener's last detail is added when it left one. kExitNoPort keeps this case
    // apart from an exchange that failed.
    if (!link.Open()) {
        context.err << "kestrune modbus: cannot open port " << settings.portName;
        if (!opener.why->empty())
            context.err << ": " << *opener.why;
        context.err << "\n";
        return kExitNoPort;
    }
    return kExitOk;
}

int RunRead(std::vector<std::string> arguments, CommandContext& context, Clock& clock) {
    // The register is positional and comes first. It is removed before the rest reaches Args, so
    // Args sees only options.
    if (arguments.empty())
        return Usage(context, "read wants a register number");
    const std::optional<long> reg = ParseInteger(arguments.front(), 0, 65535);
    if (!reg)
        return Usage(context, "\"" + arguments.front() + "\" is no register number (0 to 65535)");
    arguments.erase(arguments.begin());

    Args args(std::move(arguments));
    SCommSettings settings;
    std::string error;
    // The action's own options are fetched before TakeLineOptions and Finish, so that any error
    // among them is reported through Finish.
    const std::optional<long> count = args.Number("--count", 1, 250);
    const std::optional<std::string> widthText = args.Value("--width");
    const bool json = args.Flag("--json");
    if (!TakeLineOptions(args, settings, error) || !args.Finish(error))
        return Usage(context, error);
    // Without --width the register decides the form: register 1, for example, reads a 12-byte
    // text.
    ItemForm form = ReadFormOf(*reg);
    if (widthText) {
        auto parsed = ParseWidth(*widthText);
        if (!parsed)
            return Usage(context, "--width wants byte, word, long, float or a number of bytes");
        form = *parsed;
    }
    const long items = count.value_or(1);
    // A range must end at or below register 65535: register 65530 with --count 10 would end at
    // 65539 and is refused.
    if (*reg + items - 1 > 65535)
        return Usage(context, "the range runs past register 65535");
    // One reply carries at most 250 data bytes. 62 floats (248 bytes) pass and 63 (252 bytes) do
    // not; 45-byte records pass five at a time (225 bytes).
    if (static_cast<size_t>(items) * form.width > 250)
        return Usage(context, "more data than one reply carries (250 bytes)");

    ExplainingOpener opener;
    CModbusLink link(clock, opener);
    if (int code = OpenLink(link, opener, settings, context); code != kExitOk)
        return code;
    // The buffer holds items times width bytes, and ReadItems fills it one item after another at
    // that stride.
    std::vector<uint8_t> buffer(static_cast<size_t>(items) * form.width);
    const bool ok = link.ReadItems(static_cast<uint16_t>(*reg), static_cast<uint16_t>(items),
                                   buffer.data(), form.width);
    // The link is closed before the outcome is examined, so the port is released on success and
    // failure alike. LastFault is still read after the close.
    link.Close();
    if (!ok) {
        const SExchangeFault& fault = link.LastFault();
        // A WrongSize fault is reported with its own text after the register number, without the
        // line-settings advice that FailureText gives other failures.
        if (fault.kind == SExchangeFault::Kind::WrongSize)
            context.err << "kestrune modbus: register " << *reg << " answered with " << fault.Text()
                        << "\n";
        else
            context.err << FailureText("read", *reg, fault, settings) << "\n";
        return kExitFailed;
    }
    if (json) {
        JsonArray list;
        // Each item's JSON is built from its slice at offset m times width and inserted raw into
        // the array.
        for (long m = 0; m < items; ++m)
            list.Raw(ItemJson(*reg + m, form, &buffer[static_cast<size_t>(m) * form.width]));
        context.out << JsonObject()
                           .Int("register", *reg)
                           .Int("count", items)
                           .String("width", WidthName(form))
                           .Int("itemBytes", static_cast<long long>(form.width))
                           .Raw("items", list.Str())
                           .Str()
                    << "\n";
        return kExitOk;
    }
    for (long m = 0; m < items; ++m)
        context.out << FormatItem(*reg + m, form, &buffer[static_cast<size_t>(m) * form.width])
                    << "\n";
    return kExitOk;
}

int RunWrite(std::vector<std::string> arguments, CommandContext& context, Clock& clock) {
    if (arguments.empty())
        return Usage(context, "write wants a register number and at least one value");
    const std::optional<long> reg = ParseInteger(arguments.front(), 0, 65535);
    if (!reg)
        return Usage(context, "\"" + arguments.front() + "\" is no register number (0 to 65535)");
    arguments.erase(arguments.begin());

    // The values are the arguments up to the first option.
    std::vector<std::string> values;
    // Values run up to the first argument starting with "--". A negative number such as "-5"
    // starts with only one dash, so it stays a value.
    while (!arguments.empty() && arguments.front().rfind("--", 0) != 0) {
        values.push_back(arguments.front());
        arguments.erase(arguments.begin());
    }
    if (values.empty())
        return Usage(context, "write wants at least one value after the register number");

    Args args(std::move(arguments));
    SCommSettings settings;
    std::string error;
    const std::optional<std::string> widthText = args.Value("--width");
    const bool json = args.Flag("--json");
    if (!TakeLineOptions(args, settings, error) || !args.Finish(error))
        return Usage(context, error);
    ItemForm form = WriteFormOf(*reg);
    if (widthText) {
        auto parsed = ParseWidth(*widthText);
        // Raw widths are refused for writes because each value is a single number.
        if (!parsed || parsed->kind == WidthClass::Raw)
            return Usage(context, "--width for a write wants byte, word, long or float");
        form = *parsed;
    }
    // The same range check as for reads: n values starting at reg must end at or below register
    // 65535.
    if (*reg + static_cast<long>(values.size()) - 1 > 65535)
        return Usage(context, "the values run past register 65535");
    if (values.size() * form.width > 250)
        return Usage(context, "more data than one request carries (250 bytes)");

    std::vector<uint8_t> buffer;
    // Each value is parsed by the form's rules and packed with the codec's matching Pack function,
    // appended in order. integer doubles as the success flag and is set to 0 for a float that
    // parsed.
    for (const std::string& text : values) {
        std::optional<long> integer;
        switch (form.kind) {
            case WidthClass::Byte:
                integer = ParseInteger(text, 0, 255);
                if (integer)
                    buffer.push_back(static_cast<uint8_t>(*integer));
                break;
            case WidthClass::Word:
                integer = ParseInteger(text, 0, 65535);
                if (integer) {
                    auto bytes = modbus::PackUint16(static_cast<uint16_t>(*integer));
                    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
                }
                break;
            case WidthClass::Long:
                // Long takes the int32 range, so "0x80000000" (2147483648) is refused.
                integer = ParseInteger(text, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max());
                if (integer) {
                    auto bytes = modbus::PackInt32(static_cast<int32_t>(*integer));
                    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
                }
                break;
            case WidthClass::Float:
            // Raw shares the float path, so its value is packed as a four-byte float.
            case WidthClass::Raw: {
                const std::optional<float> value = ParseFloat(text);
                if (value) {
                    auto bytes = modbus::PackFloat(*value);
                    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
                    integer = 0;
                }
                break;
            }
        }
        if (!integer)
            return Usage(context, "\"" + text + "\" is not a valid value for this item");
    }

    ExplainingOpener opener;
    CModbusLink link(clock, opener);
    if (int code = OpenLink(link, opener, settings, context); code != kExitOk)
        return code;
    // All values go out in one WriteItems call, which steps through the buffer by form.width.
    const bool ok =
        link.WriteItems(static_cast<uint16_t>(*reg), static_cast<uint16_t>(values.size()),
                        buffer.data(), form.width);
    link.Close();
    if (!ok) {
        context.err << FailureText("write", *reg, link.LastFault(), settings) << "\n";
        return kExitFailed;
    }
    if (json)
        context.out << JsonObject()
                           .Int("register", *reg)
                           .Int("count", static_cast<long long>(values.size()))
                           .String("width", WidthName(form))
                           .Bool("written", true)
                           .Str()
                    << "\n";
    else
        context.out << "ok\n";
    return kExitOk;
}

// Command's entry point takes no clock, so this binds the command to the process-wide system
// clock.
int RunWithSystemClock(const std::vector<std::string>& args, CommandContext& context) {
    return RunModbusCommand(args, context, SystemClock::Instance());
}

}  // namespace

int RunModbusCommand(const std::vector<std::string>& args, CommandContext& context, Clock& clock) {
    if (args.empty())
        return Usage(context, "read or write?");
    // The action word is dropped, and the remaining arguments are passed by value for the action
    // to consume.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args.front() == "read")
        return RunRead(std::move(rest), context, clock);
    if (args.front() == "write")
        return RunWrite(std::move(rest), context, clock);
    return Usage(context, "unknown action \"" + args.front() + "\" (read or write)");
}

const Command& ModbusCommand() {
    // A function-local static built on first call, so every caller gets the same Command.
    static const Command command{
        "modbus", "read or write items of the wireless I/O client over Modbus",
        "Usage: kestrune modbus read REG [--count N] [--width W] [--json] LINE\n"
        "       kestrune modbus write REG VALUE... [--width W] [--json] LINE\n"
        "LINE:  --port NAME [--baud RATE] [--format 8N1] [--mode rtu|ascii] [--address N]\n"
        "       [--timeout MS]\n"
        "\n"
        "Reads COUNT items (default 1) from register REG on, or writes one item per VALUE from\n"
        "REG on, in one Modbus exchange with the I/O client. Each register stands for one item;\n"
        "its width follows the register unless --width says otherwise:\n"
        "  text   1 (reading)                        12 bytes, the identity text\n"
        "  record 104, 106, 108, 110 (reading)       45 bytes, a calibration table\n"
        "  word   78, 144                            2 bytes, unsigned\n"
        "  long   70 to 77, 136 to 139 (reading)    4 bytes, signed\n"
        "  byte   132 and above (reading), 140 to 143 (writing)   1 byte\n"
        "  float  every other register               4 bytes, IEEE single precision\n"
        "Texts and records are shown as bytes. --width takes byte, word, long or float, or for\n"
        "a read a number of bytes, shown as bytes.\n"
        "A read prints one line per item: the register number, a comma and the value.\n"
        "Integers may be written in decimal or with 0x in hexadecimal.\n"
        "With --json a read prints {register, count, width, itemBytes, items: [{register,\n"
        "value}]} (raw items: {register, bytes, text}), a write {register, count, width,\n"
        "written}.\n"
        "\n"
        "  --port NAME     COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --baud RATE     1200 to 115200 (default 9600)\n"
        "  --format F      data bits, parity (N, E, O) and stop bits (default 8N1)\n"
        "  --mode M        rtu (default) or ascii\n"
        "  --address N     slave address (default 1)\n"
        "  --timeout MS    time allowed for the start of a reply (default 1000)\n"
        "\n"
        "Exits 0 on success, 1 when the I/O client gave no valid reply or refused the\n"
        "request (its exception code is named), 2 on a bad command line, 3 when the port\n"
        "cannot be opened.\n",
        RunWithSystemClock};
    return command;
}

}  // namespace kestrune::cli
