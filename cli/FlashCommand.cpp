#include "cli/FlashCommand.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "link/maintport/MSP_Protocol.h"
#include "loaders/FirmwareCheck.h"
#include "loaders/msp430/MSP_BootLoader.h"

namespace kestrune::cli {

namespace {

constexpr int kBarWidth = 40;

// Status lines as lines, progress as a bar redrawn in place.
class PrintingListener final : public FlashLoaderListener {
public:
    PrintingListener(std::ostream& out, const MSP_BootLoader& loader)
        : out_(out), loader_(loader) {}

    void OnStatus(const std::string& text) override {
        EndBar();
        out_ << text.substr(text.find_first_not_of(' ') == std::string::npos
                                ? 0
                                : text.find_first_not_of(' '))
             << "\n"
             << std::flush;
    }
    void OnProgress(int percent) override {
        const int filled = percent * kBarWidth / 100;
        out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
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
            out_ << "\n";
        barShown_ = false;
    }

private:
    std::ostream& out_;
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

int RunFlash(const std::vector<std::string>& arguments, CommandContext& context) {
    std::optional<std::string> port;
    std::optional<std::string> patchDir;
    bool verify = false;
    std::vector<std::string> files;
    std::string error;
    for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--verify")
            verify = true;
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
    if (!error.empty()) {
        context.err << "kestrune flash: " << error << "\n";
        return kExitUsage;
    }
    const std::string file = files[0];

    // A file that cannot be read, is corrupt or could not run on the chip must not cost the
    // device its firmware: check it whole before the flash is erased, and the boot loader's
    // patch with it when there is one.
    {
        TiTxtImage image;
        std::string problem;
        if (LoadTiTxtFile(file, image, problem) != kTiTxtOk ||
            (!verify && !CheckFirmwareImage(image, problem))) {
            if (problem.rfind(file, 0) != 0)
                problem = file + ": " + problem;
            context.err << "kestrune flash: " << problem << "\n";
            return kExitFailed;
        }
        MSP_BootLoader paths;
        if (patchDir)
            paths.SetPatchDirectory(*patchDir);
        std::error_code ec;
        if (!verify && std::filesystem::symlink_status(paths.PatchPath(), ec).type() !=
                           std::filesystem::file_type::not_found) {
            TiTxtImage patch;
            if (LoadTiTxtFile(paths.PatchPath(), patch, problem) != kTiTxtOk) {
                context.err << "kestrune flash: the boot loader's patch: " << problem << "\n";
                return kExitFailed;
            }
        }
    }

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

    MSP_BootLoader loader;
    PrintingListener listener(context.out, loader);
    loader.SetPortHandle(&line);
    loader.SetNotifyWindow(&listener);
    loader.SetFileName(file);
    loader.SetVerifyMode(verify ? 1 : 0);
    if (patchDir)
        loader.SetPatchDirectory(*patchDir);

    if (loader.EnterBootLoader() != MSP_BootLoader::kOk)
        return Failed(context, listener, loader);
    int result = MSP_BootLoader::kOk;
    if (verify) {
        result = loader.VerifyFlash();
    } else {
        result = loader.EraseFlash();
        if (result == MSP_BootLoader::kCannotOpenFile) {
            // Refused before anything was erased: the device goes back to its own firmware.
            const int code = Failed(context, listener, loader);
            loader.StartApplication();
            return code;
        }
        if (result == MSP_BootLoader::kOk)
            result = loader.LoadFlash();
    }
    listener.EndBar();
    // Verifying changes nothing, so the firmware can run again whatever the result; after a
    // failed load the device stays in its boot loader for another attempt.
    if (result != MSP_BootLoader::kOk && !verify) {
        const int code = Failed(context, listener, loader);
        context.err << "kestrune flash: the device stays in its boot loader; run the command "
                       "again to load it\n";
        return code;
    }
    const std::string verifyStatus = loader.GetStatusText();
    const std::string verifyError = loader.LastError();
    loader.SetStatusLine(" Re-booting...");
    loader.StartApplication();
    if (result != MSP_BootLoader::kOk) {
        context.err << "kestrune flash:" << verifyStatus
                    << (verifyError.empty() ? "" : " (" + verifyError + ")") << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

const Command& FlashCommand() {
    static const Command command{
        "flash", "load or verify the microcontroller's firmware",
        "Usage: kestrune flash --port NAME FILE [--verify] [--patch-dir DIR]\n"
        "\n"
        "Starts the device's boot loader through DTR and RTS (9600 baud, even parity), erases\n"
        "the flash and loads FILE, a TI-TXT firmware file, then starts the new firmware. With\n"
        "--verify the flash is compared with FILE instead and nothing is changed. Shows the\n"
        "loader's status lines and a progress bar with bytes and percent. Boot loaders of\n"
        "version 1.10 or older need the chip maker's patch PATCH.TXT, read from the current\n"
        "directory or from DIR. Exits 0 on success, 1 with the loader's error line when a step\n"
        "failed, 2 for a bad command line, 3 when the port cannot be opened.\n"
        "\n"
        "  --port NAME      COM1, ttyUSB0, /dev/ttyUSB0 or rfc2217://HOST:PORT\n"
        "  --verify         compare only\n"
        "  --patch-dir DIR  folder holding PATCH.TXT\n",
        RunFlash};
    return command;
}

}  // namespace kestrune::cli
