/*
 * Runs the pic command on the I/O coprocessor. RunPic sorts its arguments into session options,
 * flags and words, and checks them. For a load it reads and checks the Intel HEX file; for any
 * action but revision it asks the administrator password; only then does it open the port and hand
 * the one action to PicLoaderJobs. PrintingStatus serves the jobs as both status line and progress
 * sink, and CommandLineMessages answers their questions from --yes or the terminal. The interrupt
 * guard is set up before the port opens, so a Ctrl-C during the action reaches the jobs through
 * the stop flag.
 */
#include "cli/PicCommand.h"

#include <cctype>
#include <iostream>

#include "cli/AdminAccess.h"
#include "cli/DeviceSession.h"
#include "cli/Interrupt.h"
#include "loaders/pic/PicLoaderJobs.h"

namespace kestrune::cli {

namespace {

// Cells in the progress bar. At 37 percent, 37 * 40 / 100 = 14 cells are '#' and the other 26 are
// '.'.
constexpr int kBarWidth = 40;

// The status list as lines; the progress as a bar redrawn in place on the terminal (standard
// error), and nowhere when that is no terminal: a log gets the lines, not the bar.
class PrintingStatus final : public StatusLine, public PicLoaderProgress {
public:
    // bar is null when standard error is no terminal, and SetPosition then draws nothing; out
    // receives every status line either way.
    PrintingStatus(std::ostream& out, std::ostream* bar) : out_(out), bar_(bar) {}

    void SetStatus(const std::string& text) override {
        // A bar is drawn with carriage returns and has no newline of its own; ending it first
        // keeps the status text off the bar's line.
        EndBar();
        out_ << Latin1ToUtf8(text) << "\n" << std::flush;
    }
    void SetRange(int maximum) override { maximum_ = maximum; }
    // Positions are ignored until a positive range has been set and the position itself is
    // positive.
    void SetPosition(int position) override {
        if (!bar_ || maximum_ <= 0 || position <= 0)
            return;
        // The product is widened to long long so position * 100 cannot overflow int on a large
        // range; position 1500 of 4000 gives 150000 / 4000 = 37.
        const int percent = static_cast<int>(static_cast<long long>(position) * 100 / maximum_);
        // Only a change in the whole percent redraws, so a run of positions inside one percent
        // costs one write.
        if (percent == shown_)
            return;
        shown_ = percent;
        const int filled = percent * kBarWidth / 100;
        *bar_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << percent << "%"
              << std::flush;
        barShown_ = true;
    }
    // Ends the line of a drawn bar and forgets the shown percent, so the next SetPosition draws a
    // fresh bar even at the same percent. With bar_ null, barShown_ is never set, so bar_ is not
    // dereferenced here.
    void EndBar() {
        if (barShown_)
            *bar_ << "\n";
        barShown_ = false;
        shown_ = -1;
    }

private:
    std::ostream& out_;
    std::ostream* bar_;
    int maximum_ = 0;
    // -1 never equals a computed percent, which is at least 0, so the first position always draws.
    int shown_ = -1;
    bool barShown_ = false;
};

// Messages on standard error. A question is answered Yes by --yes; otherwise it is asked on
// the terminal ("[y/N]", anything but yes is No), and without a terminal it is not confirmed.
class CommandLineMessages final : public MessageBoxes {
public:
    CommandLineMessages(CommandContext& context, bool yes) : context_(context), yes_(yes) {}
    // Buttons::Ok only informs and is answered Ok. Any other buttons are answered Yes or No. The
    // title and icon are not used.
    Answer Show(const std::string& text, const std::string&, Buttons buttons, Icon) override {
        std::ostream& err = context_.err;
        if (buttons == Buttons::Ok) {
            err << "kestrune pic: " << Latin1ToUtf8(text) << "\n";
            return Answer::Ok;
        }
        if (yes_) {
            err << "kestrune pic: " << Latin1ToUtf8(text) << " yes (--yes)\n";
            return Answer::Yes;
        }
        // A line is read only when input is the real standard input and it is a terminal. A
        // redirected or replaced stream gets No without a line being taken from it.
        if (context_.in != &std::cin || !context_.inIsTerminal) {
            err << "kestrune pic: " << Latin1ToUtf8(text)
                << "\nkestrune pic: not confirmed (give --yes to confirm without a terminal)\n";
            return Answer::No;
        }
        err << Latin1ToUtf8(text) << " [y/N] " << std::flush;
        std::string answer;
        // An empty line or end of input leaves answer empty, which is No.
        std::getline(std::cin, answer);
        for (char& c : answer)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The text is lowered first, so "Y" and "YES" count. "ye" and " y" are No.
        return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
    }

private:
    CommandContext& context_;
    bool yes_;
};

// Returns kExitUsage on an argument error. It returns kExitFailed for a bad file, a stop before
// any change, a question answered No or a job failure. It returns kExitDenied without the
// password, kExitNoPort when the port does not open, and kExitOk otherwise.
int RunPic(const std::vector<std::string>& arguments, CommandContext& context) {
    // Options for the session, flags, and the words: the action and its file.
    std::vector<std::string> sessionArgs;
    std::vector<std::string> words;
    bool warm = false, cold = false, yes = false;
    std::string error;
    // Scanning stops at the first unknown option. A trailing --port or --baud with no value is
    // passed on alone, and Args judges it.
    for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--port" || a == "--baud") {
            sessionArgs.push_back(a);
            if (i + 1 < arguments.size())
                sessionArgs.push_back(arguments[++i]);
        } else if (a.rfind("--port=", 0) == 0 || a.rfind("--baud=", 0) == 0) {
            sessionArgs.push_back(a);
        } else if (a == "--warm") {
            warm = true;
        } else if (a == "--cold") {
            cold = true;
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "--password-stdin") {
            sessionArgs.push_back(a);
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
        } else {
            words.push_back(a);
        }
    }
    // Finish runs only after AdminAccess and DeviceSession have been given args. Whatever it
    // leaves over becomes the usage error.
    Args args(sessionArgs);
    AdminAccess admin("pic", args, context);
    DeviceSession session("pic", args, context);
    std::string left;
    if (error.empty() && !args.Finish(left))
        error = left;
    // With no words the action is empty, and the next check rejects it.
    const std::string action = words.empty() ? "" : words[0];
    // Checks run in order and only the first failing one is reported. For example, "reset --warm
    // --cold" fails on warm == cold.
    if (!error.empty()) {
    } else if (action != "revision" && action != "erase" && action != "reset" && action != "load") {
        error = "give one of revision, erase, reset, load";
    } else if (action == "load" && words.size() != 2) {
        error = "load takes one FILE";
    } else if (action != "load" && words.size() != 1) {
        // Here words holds at least the action, so a size other than 1 means words[1] exists.
        error = "unexpected argument " + words[1];
    } else if (action == "reset" && warm == cold) {
        error = "reset takes --warm or --cold";
    } else if (action != "reset" && (warm || cold)) {
        error = "--warm and --cold belong to reset";
    } else if (!session.Port() || session.Port()->empty()) {
        error = "--port NAME is required";
    }
    if (!error.empty()) {
        context.err << "kestrune pic: " << error << "\n";
        return kExitUsage;
    }
    const std::string file = action == "load" ? words[1] : "";

    // Standard error gets the bar only when it is a terminal; status lines always go to standard
    // output.
    PrintingStatus status(context.out, context.errIsTerminal ? &context.err : nullptr);
    CommandLineMessages messages(context, yes);
    // Filled only for load and left empty for the other actions.
    IntelHexImage image;
    if (action == "load") {
        // The file is read and checked once, before the port is opened; these records are
        // the ones sent.
        size_t badLine = 0;
        std::string problem;
        if (LoadIntelHexFile(file, image, badLine, problem) != kHexOk) {
            context.err << "kestrune pic: " << problem << "\n";
            return kExitFailed;
        }
    }
    // The utility lets only the administrator erase, restart or load the coprocessor.
    if (action != "revision" && !admin.Grant(action == "load"    ? "loading the I/O coprocessor"
                                             : action == "erase" ? "erasing the I/O coprocessor"
                                                                 : "restarting the I/O "
                                                                   "coprocessor"))
        return kExitDenied;
    // From here a first Ctrl-C lets the step in hand end safely.
    InterruptGuard interrupt;
    // A port that will not open ends the run here, after the password but before any job.
    if (!session.Open())
        return kExitNoPort;
    // status is passed twice: once as the status line and once as the progress sink.
    PicLoaderJobs jobs(session.Device(), status, messages, &status);
    jobs.SetStopRequest(interrupt.Flag());
    // An earlier run that was killed may have left the device passing the line through.
    jobs.EndLeftoverPassThrough();
    // Exactly one of warm and cold is set for reset, so cold alone chooses the kind of restart.
    int result = PicLoaderJobs::kOk;
    if (action == "revision")
        result = jobs.ReadRevision();
    else if (action == "erase")
        result = jobs.Erase();
    else if (action == "reset")
        result = jobs.Restart(cold);
    else
        result = jobs.StartDownload(std::move(image));
    // Any bar still on screen is ended before the messages below are written.
    status.EndBar();
    if (result == PicLoaderJobs::kStopped) {
        context.err << "kestrune pic " << action << ": interrupted; nothing was changed\n";
        return kExitFailed;
    }
    // An interrupt that came after the job committed did not stop it. Its result is still judged
    // below, so this note can come before either success or failure.
    if (interrupt.Requested() && jobs.Committed()) {
        context.err << "kestrune pic " << action
                    << (action == "load" ? ": interrupted after the coprocessor left its firmware; "
                                           "the load was carried on to its end\n"
                                         : ": interrupted after the command was sent; it was "
                                           "finished\n");
    }
    // kDeclined means a question was answered No.
    if (result == PicLoaderJobs::kDeclined) {
        context.err << "kestrune pic " << action << ": "
                    << (action == "erase" ? "not erased" : "not loaded") << "\n";
        return kExitFailed;
    }
    if (result != PicLoaderJobs::kOk) {
        // The job's numeric code is shown as it is.
        context.err << "kestrune pic " << action << ": failed (" << result << ")\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

// Built once, on the first call, as a function-local static; every call returns the same
// reference.
const Command& PicCommand() {
    static const Command command{
        "pic", "the I/O coprocessor: revision, erase, restart, load firmware",
        "Usage: kestrune pic revision --port NAME [--baud RATE]\n"
        "       kestrune pic erase --port NAME [--baud RATE] [--yes] [--password-stdin]\n"
        "       kestrune pic reset --warm|--cold --port NAME [--baud RATE] [--password-stdin]\n"
        "       kestrune pic load FILE --port NAME [--baud RATE] [--yes] [--password-stdin]\n"
        "\n"
        "Works on the I/O coprocessor of a wireless I/O client (product family 3) through the\n"
        "device's maintenance port at RATE (default 9600).\n"
        "  revision   reads the coprocessor's firmware revision\n"
        "  erase      erases the coprocessor's program (asks [y/N] on the terminal; --yes\n"
        "             answers)\n"
        "  reset      restarts the coprocessor warm or cold\n"
        "  load       checks FILE (Intel HEX) whole, loads it through the device's pass-through\n"
        "             at 38400 baud, verifies the coprocessor's checksum and that it runs the\n"
        "             new firmware; a coprocessor left in its boot loader by a cut load takes\n"
        "             it as well. A file whose firmware cannot be programmed in the field\n"
        "             again asks first (--yes answers)\n"
        "erase, reset and load need the administrator password (the Admin level of the\n"
        "utility), asked on the terminal before the port is opened or read from standard input\n"
        "with --password-stdin.\n"
        "The status lines go to standard output; the progress bar only to a terminal.\n"
        "Each action first ends a pass-through an earlier, killed run may have left. Ctrl-C\n"
        "stops an action before it changes the coprocessor; once the coprocessor has left its\n"
        "firmware, the load goes on to its end. A second Ctrl-C quits at once.\n"
        "Exit status: 0 success, 1 failed, not confirmed or interrupted, 2 usage, 3 port cannot\n"
        "be opened, 4 without the administrator password.\n",
        RunPic};
    return command;
}

}  // namespace kestrune::cli
