#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {

class AccessLevelSwitch;
class CISMDevice;
class CMyPropertyPage;
class JobRunner;
class MessageBoxes;
class Profile;
class SheetHooks;

// The tabs of the main sheet, in order.
enum class SheetTab : int {
    SystemConfig = 0,
    RadioConfig,
    NetworkView,
    PcPort,
    FlashLoader,
    PicLoader,
    Test,
};
inline constexpr int kSheetTabCount = 7;

// What the sheet's own controls ask of the program.
class SheetCommands {
public:
    virtual ~SheetCommands() = default;
    // Starts the connection search; false while other device work runs.
    virtual bool Connect() = 0;
    // Asks the connection search to stop.
    virtual void StopConnect() = 0;
    virtual bool IsConnecting() const = 0;
    // Opens the help window at topic.
    virtual void ShowHelp(int topic) = 0;
    // The program's flag of a host search in progress (1) or not (0).
    virtual void SetSearchRunning(uint8_t value) = 0;
};

// What the main sheet and its pages use of the program, handed to them when they are made; all
// of it outlives the sheet.
struct SheetServices {
    CISMDevice& device;
    // The one worker thread every device sequence of the window runs on.
    JobRunner& jobs;
    MessageBoxes& messages;
    Profile& profile;
    AccessLevelSwitch& levels;
    // The sheet's pages for sequences running on the worker (Copy Config).
    SheetHooks& pagesForJobs;
    SheetCommands& commands;
    // The PC's port names for the Test tab; empty: the machine's serial ports.
    std::function<std::vector<std::string>()> portLister;
};

// Creates the sheet's pages in tab order; the sheet takes ownership.
using SheetPageFactory = std::function<std::vector<CMyPropertyPage*>(const SheetServices&)>;

// The utility's pages. A tab whose page is not built yet is an empty page with the tab's
// dialog number and caption.
std::vector<CMyPropertyPage*> CreateSheetPages(const SheetServices& services);

}  // namespace kestrune
