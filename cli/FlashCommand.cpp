#include "cli/FlashCommand.h"

#include <memory>
#include <optional>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "cli/Interrupt.h"
#include "link/maintport/MSP_Protocol.h"
#include "loaders/FirmwareCheck.h"

namespace kestrune::cli {

namespace {

constexpr int kBarWidth = 40;

// Status lines as lines; progress as a bar redrawn in place on the terminal (standard error),
// and nowhere when that is no terminal: a log gets the lines, not the bar.
class PrintingListener final : public FlashLoaderListener {
public:
    PrintingListener(std::ostream& out, std::ostream* bar, const MSP_BootLoader& loader)
        : out_(out), bar_(bar), loader_(loader) {}

    void OnStatus(const std::string& text) override {
        EndBar();
        out_ << text.substr(text.find_first_not_of(' ') == std::string::npos
                                ? 0
                                : text.find_first_not_of(' '))
             << "\n"
             << std::flush;
    }
    void OnProgress(int percent) override {
        if (!bar_)
            return;
        const int filled = percent * kBarWidth / 100;
        *bar_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << percent
              << "%  " << loader_.GetBytesDone() << " bytes" << std::flush;
        barShown_ = true;
    }
    void OnStepDone(FlashStep) override {}
    void OnWarning(const std::string& text) override {
        EndBar();
        out_ << text << std::flush;
    }
    void EndBar() {
        if (barShown_)
            *bar_ << "\n";
        barShown_ = false;
    }

private:
    std::ostream& out_;
    std::ostream* bar_;
    const MSP_BootLoader& loader_;
    bool barShown_ = false;
};

int Failed(CommandContext& context, PrintingListener& listener, const MSP_BootLoader& loader) {
    listener.EndBar();
    context.err << "kestrune flash:" << loader.GetStatusText();
    if (!loader.LastError().empty())
        context.err << " (" << loader.LastError() << ")";
    context.err << "\n";
    return kExitFailed;
}

// Takes "--name VALUE" or "--name=VALUE" at args[i]; false when args[i] is not that option.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
               std::optional<std::string>& value, std::string& error) {
    if (args[i] == name) {
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
        } else {
            value = args[++i];
        }
        return true;
    }
    if (args[i].rfind(name + "=", 0) == 0) {
        value = args[i].substr(name.size() + 1);
        return true;
    }
    return false;
}

// Starts the device's own firmware again after a step that changed nothing.
int Undone(CommandContext& context, PrintingListener& listener, MSP_BootLoader& loader,
           const char* what) {
    listener.EndBar();
    loader.SetStatusLine(" Re-booting...");
    loader.StartApplication();
    context.err << "kestrune flash: " << what << "\n";
    return kExitFailed;
}

int RunFlash(const std::vector<std::string>& arguments, CommandContext& context) {
    std::optional<std::string> port;
    std::optional<std::string> patchDir;
    bool compareOnly = false;
    bool noVerify = false;
    std::vector<std::string> files;
    std::string error;
    for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--verify")
            compareOnly = true;
        else if (a == "--no-verify")
            noVerify = true;
        else if (TakeValue(arguments, i, "--port", port, error) ||
                 TakeValue(arguments, i, "--patch-dir", patchDir, error))
            continue;
        else if (a.size() > 1 && a[0] == '-')
            error = "unknown option " + a;
        else
            files.push_back(a);
    }
    if (error.empty() && (!port || port->empty()))
        error = "--port NAME is required";
    if (error.empty() && files.size() != 1)
        error = "give exactly one firmware FILE";
    if (error.empty() && compareOnly && noVerify)
        error = "--verify and --no-verify exclude each other";
    if (!error.empty()) {
        context.err << "kestrune flash: " << error << "\n";
        return kExitUsage;
    }
    const std::string file = files[0];

    MSP_BootLoader loader;
    PrintingListener listener(context.out, context.errIsTerminal ? &context.err : nullptr, loader);
    loader.SetNotifyWindow(&listener);
    loader.SetFileName(file);
    loader.SetVerifyMode(compareOnly ? 1 : 0);
    if (patchDir)
        loader.SetPatchDirectory(*patchDir);

    // A file that cannot be read, is corrupt or could not run on the chip must not cost the
    // device its firmware: it is read once and checked whole before the flash is erased, with
    // the boot loader's patch when there is one. The loader uses exactly these bytes.
    {
        std::string problem;
        if (loader.ReadFiles(!compareOnly) != MSP_BootLoader::kOk)
            problem = loader.LastError();
        else if (!compareOnly && !CheckFirmwareImage(*loader.Image(), problem) &&
                 problem.rfind(file, 0) != 0)
            problem = file + ": " + problem;
        if (!problem.empty()) {
            context.err << "kestrune flash: " << problem << "\n";
            return kExitFailed;
        }
    }

    // From here a first Ctrl-C lets the step in hand end safely.
    InterruptGuard interrupt;
    OpenOutcome opened = OpenSerialTransport(*port);
    if (!opened.transport) {
        context.err << "kestrune flash: cannot open port " << *port << ": "
                    << OpenErrorText(opened.error)
                    << (opened.detail.empty() ? "" : ": " + opened.detail) << "\n";
        return kExitNoPort;
    }
    SerialTransport& line = *opened.transport;
    if (!line.Configure(LineSettings{9600, 8, Parity::Even, StopBits::One})) {
        context.err << "kestrune flash: the port refuses 9600 baud, even parity\n";
        return kExitNoPort;
    }
    line.SetDtr(false);
    line.SetRts(false);
    line.Purge(true, true);
    loader.SetPortHandle(&line);
    // Ctrl-C reaches the loader only where stopping changes nothing: before the erase and
    // while the flash is compared.
    const auto stopHere = [&loader, &interrupt](bool on) {
        if (on)
            loader.SetCancelCheck([&interrupt] { return interrupt.Requested(); });
        else
            loader.SetCancelCheck({});
    };

    if (loader.EnterBootLoader() != MSP_BootLoader::kOk)
        return Failed(context, listener, loader);
    if (interrupt.Requested())
        return Undone(context, listener, loader,
                      "interrupted; nothing was changed, the device runs its firmware again");
    stopHere(true);
    if (compareOnly) {
        const int result = loader.VerifyFlash();
        listener.EndBar();
        const std::string status = loader.GetStatusText();
        const std::string why = loader.LastError();
        // Comparing changes nothing: the firmware runs again whatever the result.
        loader.SetStatusLine(" Re-booting...");
        loader.StartApplication();
        if (result == MSP_BootLoader::kOk)
            return kExitOk;
        if (loader.PasswordRefused()) {
            // The boot loader takes the file's interrupt vectors as its password only when
            // the chip holds that firmware.
            context.err << "kestrune flash: the device holds other firmware than " << file
                        << " (its boot loader refused the file's interrupt vectors); nothing "
                           "was changed, the device runs its firmware again\n";
            return kExitFailed;
        }
        context.err << "kestrune flash:" << status << (why.empty() ? "" : " (" + why + ")") << "\n";
        return kExitFailed;
    }

    int result = loader.EraseFlash();
    if (result == MSP_BootLoader::kCannotOpenFile) {
        // Refused before anything was erased: the device goes back to its own firmware.
        const int code = Failed(context, listener, loader);
        loader.StartApplication();
        return code;
    }
    if (result == MSP_BootLoader::kCancelled)
        return Undone(context, listener, loader,
                      "interrupted before the erase; nothing was changed, the device runs its "
                      "firmware again");
    // Once the flash is erased the only safe way out is a loaded flash: Ctrl-C waits for it.
    stopHere(false);
    if (result == MSP_BootLoader::kOk)
        result = loader.LoadFlash();
    if (interrupt.Requested())
        context.err
            << "kestrune flash: interrupted after the erase; the load was carried on to its "
               "end\n";
    if (result == MSP_BootLoader::kOk && !noVerify && !interrupt.Requested()) {
        // The boot loader's acknowledgements are no proof: the flash is read back and compared.
        stopHere(true);
        loader.SetVerifyMode(1);
        result = loader.VerifyFlash();
        stopHere(false);
        if (result == MSP_BootLoader::kCancelled) {
            listener.EndBar();
            loader.SetStatusLine(" Re-booting...");
            loader.StartApplication();
            context.err << "kestrune flash: interrupted; loaded, not verified\n";
            return kExitFailed;
        }
    }
    listener.EndBar();
    // After a failed load or verify the device stays in its boot loader for another attempt.
    if (result != MSP_BootLoader::kOk) {
        const int code = Failed(context, listener, loader);
        context.err << "kestrune flash: the device stays in its boot loader; run the command "
                       "again to load it\n";
        return code;
    }
    const bool verified = !noVerify && !interrupt.Requested();
    loader.SetStatusLine(" Re-booting...");
    loader.StartApplication();
    if (!verified) {
        context.out << "Loaded, not verified.\n";
        return interrupt.Requested() ? kExitFailed : kExitOk;
    }
    return kExitOk;
}

}  // namespace

const Command& FlashCommand() {
    static const Command command{
        "flash", "load or verify the microcontroller's firmware",
        "Usage: kestrune flash --port NAME FILE [--verify | --no-verify] [--patch-dir DIR]\n"
        "\n"
        "Reads FILE, a TI-TXT firmware file, once and checks it whole; starts the device's boot\n"
        "loader through DTR and RTS (9600 baud, even parity), erases the flash, loads FILE,\n"
        "reads the flash back and compares it with FILE, then starts the new firmware. With\n"
        "--verify the flash is only compared with FILE and nothing is changed (a device that\n"
        "holds other firmware is told as such); --no-verify skips the read-back (\"Loaded, not\n"
        "verified.\"). Shows the loader's status lines on standard output and, on a terminal,\n"
        "a progress bar with bytes and percent on standard error. Boot loaders of version 1.10\n"
        "or older need the chip maker's patch PATCH.TXT, read from the current directory or\n"
        "from DIR.\n"
        "Ctrl-C before the erase starts the device's firmware again; after the erase the load\n"
        "goes on to its end (the read-back stops); a second Ctrl-C quits at once.\n"
        "Exits 0 on success, 1 with the loader's error line when a step failed or the command\n"
        "was interrupted, 2 for a bad command line, 3 when the port cannot be opened.\n"
        "\n"
        "  --port NAME      COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --verify         compare only\n"
        "  --no-verify      load without reading the flash back\n"
        "  --patch-dir DIR  folder holding PATCH.TXT\n",
        RunFlash};
    return command;
}

}  // namespace kestrune::cli
