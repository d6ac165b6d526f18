#include "app/SheetPages.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "app/CMyPropertyPage.h"
#include "app/ControlIds.h"
#include "app/pages/CPlaceholderPage.h"
#include "app/pages/console/MyCommDialog.h"
#include "app/pages/linktest/CTestPage.h"
#include "app/pages/loaders/CFsloaderStep.h"
#include "app/pages/loaders/CPicLoaderPage.h"
#include "app/pages/netview/CNetworkViewPage.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"
#include "link/PortDiscovery.h"

namespace kestrune {

namespace {

// Where the System Config and Radio Config tabs keep what they read before each write: the
// "backups" folder beside the profile.
std::filesystem::path BackupFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Fernshade/backups")).toStdString();
}

// The serial ports of the machine and the profile's network ports.
std::vector<std::string> MachinePorts(const Profile& profile) {
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory);
    std::vector<std::string> names;
    discovery.ListPortNames(names);
    return names;
}

}  // namespace

std::vector<CMyPropertyPage*> CreateSheetPages(const SheetServices& s) {
    // One line per tab, in tab order. The radio tab saves and loads the System Config tab's
    // settings with its .cfg files and reads the device through it.
    auto* system =
        new CSystemConfigMultiPage(s.device, s.jobs, s.messages, BackupFolder().string());
    auto* radio =
        new CRadioConfigMultiPage(s.device, s.jobs, s.messages, s.profile, BackupFolder());
    radio->AttachSystemConfig(system->SettingsPart(), system->DeviceRead());
    auto* networkView = new CNetworkViewPage(s.device, s.jobs, s.messages);
    SheetCommands& commands = s.commands;
    networkView->SetSearchFlag(
        [&commands](uint8_t running) { commands.SetSearchRunning(running); });
    Profile& profile = s.profile;
    CTestPage::PortLister ports =
        s.portLister ? CTestPage::PortLister(s.portLister)
                     : CTestPage::PortLister([&profile] { return MachinePorts(profile); });
    return {
        system,
        radio,
        networkView,
        new MyCommDialog(s.device, s.profile, s.messages, s.jobs),
        new CFsloaderStep(s.device, s.jobs, s.profile),
        new CPicLoaderPage(s.device, s.jobs, s.profile),
        new CTestPage(s.device, s.jobs, s.messages, std::move(ports)),
    };
}

}  // namespace kestrune
