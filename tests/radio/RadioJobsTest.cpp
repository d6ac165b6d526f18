/*
 * Tests the radio tab's jobs over a simulated device: reading the radio, writing edits with a
 * backup of the image read before, loading and saving configuration files, and what is asked
 * before leaving. Tab joins one simulated device's model with the system page, the radio form and
 * the jobs, with backups in a scratch folder. Each test can then drive the form as a user would
 * and check the radio EEPROM, the model's cached image, the backup files and the message boxes
 * shown. A line-fault case checks that a write the radio acknowledges but stores wrongly is
 * undone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "device/BaudCodes.h"
#include "radio/EepromView.h"
#include "radio/RadioConfigFile.h"
#include "radio/RadioConfigJobs.h"
#include "sysconfig/SettingsText.h"
#include "tests/device/support/SimulatedDevice.h"
#include "tests/radio/ScratchDir.h"
#include "tests/support/Transcript.h"

namespace kestrune::radio {
namespace {

using test::SimulatedDevice;
using test::ToDeviceBytes;
using Answer = MessageBoxes::Answer;

// The radio tab's model and jobs over a simulated device, with the tab's status line and the
// backups in a scratch folder.
struct Tab {
    // Members are built in declaration order: dir is built first, so the backup folder path exists
    // as a value when jobs is built, and system and form are built before jobs, which is given
    // both.
    explicit Tab(const sim::DeviceConfig& config)
        : sim(config),
          system(sim.Model()),
          form(sim.Model()),
          jobs(sim.Model(), form, system, RadioBackups(dir / "b")) {}
    explicit Tab(int family) : Tab(sim::DefaultDeviceConfig(family)) {}

    // Both return the job's result code, 0 on success, using the tab's status line and the
    // simulated message boxes.
    int Read() { return jobs.ReadFromDevice(status, sim.messages); }
    int Write() { return jobs.WriteToRadio(status, sim.messages); }
    // An empty list when the backup folder was never made or is a plain file.
    std::vector<std::filesystem::path> Backups() const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(dir / "b"))
            for (const auto& e : std::filesystem::directory_iterator(dir / "b"))
                files.push_back(e.path());
        return files;
    }

    test::ScratchDir dir;
    SimulatedDevice sim;
    OwnSystemPage system;
    RadioConfigForm form;
    RadioConfigJobs jobs;
    test::FakeStatusLine status;
};

TEST(RadioJobs, WriteWithoutReadingTheRadioIsRefused) {
    Tab tab(1);
    // The device was read at connection, the radio not: the tab shows the record's new image.
    ASSERT_EQ(tab.sim.Model().ReadDeviceInfo(), 0);
    tab.form.ShowImage();
    const RadioBytes radio = tab.sim.RadioEeprom();
    // The write is refused with kResultRadioDiffers before the radio is touched or a backup is
    // made.
    EXPECT_EQ(tab.Write(), kResultRadioDiffers);
    ASSERT_FALSE(tab.sim.messages.shown.empty());
    EXPECT_EQ(tab.sim.messages.shown.back().text, "You must read the radio before writing to it.");
    EXPECT_EQ(tab.sim.messages.shown.back().caption, "Write Values To Radio");
    EXPECT_EQ(tab.sim.RadioEeprom(), radio);
    EXPECT_TRUE(tab.Backups().empty());
}

TEST(RadioJobs, AChangedFieldIsWrittenReadBackAndTheOldImageKept) {
    Tab tab(2);
    // Reading fills the cache and shows it in the form, so the form starts with no edits.
    ASSERT_EQ(tab.Read(), 0);
    const RadioBytes before = tab.sim.RadioEeprom();
    EXPECT_EQ(tab.form.Values().Get(id::kNetworkId), before[0x76]);
    EXPECT_FALSE(tab.form.IsEdited());

    tab.form.Values().Set(id::kNetworkId, 0x42);
    tab.form.Values().Set(id::kOneBeacon, 1);
    // With edits pending, AskBeforeLeaving chooses to write and stay.
    ASSERT_TRUE(tab.jobs.AskBeforeLeaving(tab.sim.messages) == LeaveAction::WriteAndStay);
    ASSERT_EQ(tab.Write(), 0) << (tab.sim.messages.shown.empty() ? ""
                                                                 : tab.sim.messages.Texts().back());
    const RadioBytes after = tab.sim.RadioEeprom();
    EXPECT_EQ(after[0x76], 0x42);
    // One Beacon sets only bit 0x80 of byte 0x45, leaving the rest of that byte as read.
    EXPECT_EQ(after[0x45], before[0x45] | 0x80);
    // After a successful write the cache holds the new radio image, and the only backup holds the
    // image from before.
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), after);
    EXPECT_FALSE(tab.form.IsEdited());
    ASSERT_EQ(tab.Backups().size(), 1u);
    EXPECT_EQ(tab.Backups()[0], tab.jobs.LastBackup());
    EXPECT_EQ(ReadConfigFile(tab.jobs.LastBackup()).contents.image, before);
}

TEST(RadioJobs, ARadioThatHoldsSomethingElseAfterTheWriteIsAFailedWrite) {
    // Key bytes 00 01 ...: two bytes whose lowest bits, flipped together on the line, leave the
    // frame's checksum intact, so the radio takes them swapped and acknowledges the write.
    const std::string key = "00 01 02 03 04 05 06";
    // Both tabs read the radio and set the same key, so the twin's frames match the faulted tab's
    // byte for byte.
    auto edit = [&](Tab& tab) {
        ASSERT_EQ(tab.Read(), 0);
        ASSERT_TRUE(tab.form.SetHexText(id::kKey, key));
    };
    size_t keyOnWire = 0;
    {
        Tab twin(2);
        edit(twin);
        ASSERT_EQ(twin.Write(), 0);
        const std::vector<uint8_t> wire = ToDeviceBytes(twin.sim.Transcript());
        const std::vector<uint8_t> frame = {0x5A, 0x00, 0x83, 0x00, 0xC1, 0x80, 0x80};
        auto at = std::search(wire.begin(), wire.end(), frame.begin(), frame.end());
        ASSERT_NE(at, wire.end());
        // The key's first byte on the wire is found from where this frame starts in the bytes sent
        // to the device, plus one, plus the frame's length, plus 0x50, the key's distance from
        // byte 0x80.
        keyOnWire = static_cast<size_t>(at - wire.begin()) + 1 + frame.size() + (0xD0 - 0x80);
    }
    Tab tab(2);
    sim::LineFaults faults;
    // Both one-byte corruptions go into one LineFaults, so they act on the same write.
    ASSERT_EQ(sim::ParseLineFault("corrupt:to-device:" + std::to_string(keyOnWire) + ":1", faults),
              "");
    ASSERT_EQ(
        sim::ParseLineFault("corrupt:to-device:" + std::to_string(keyOnWire + 1) + ":1", faults),
        "");
    tab.sim.Virtual().Line().SetFaults(faults);
    edit(tab);
    const RadioBytes before = tab.sim.RadioEeprom();
    // The radio acknowledges, but the read-back differs from what was sent, so the job reports
    // kResultRadioDiffers.
    EXPECT_EQ(tab.Write(), kResultRadioDiffers);
    // What the radio held is written back over the spoilt image.
    EXPECT_EQ(tab.sim.RadioEeprom(), before);
    ASSERT_FALSE(tab.jobs.LastBackup().empty());
    EXPECT_EQ(tab.sim.messages.shown.back().text,
              "The write operation failed.\n\nThe radio's configuration as read before the write "
              "is kept in:\n" +
                  tab.jobs.LastBackup().string());
    EXPECT_EQ(ReadConfigFile(tab.jobs.LastBackup()).contents.image, before);
    // The cache is the image as read before the write, and the form shows it.
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), before);
    // The form is shown again from the restored cache, so the key text comes from byte 0xD0 of the
    // image before the write.
    EXPECT_EQ(tab.form.Values().Text(id::kKey), HexGroupsText(&before[0xD0], 7));
}

TEST(RadioJobs, NoBackupNoWrite) {
    Tab tab(2);
    ASSERT_EQ(tab.Read(), 0);
    // A plain file under the backup folder's name makes the backup fail.
    std::ofstream(tab.dir / "b") << "a file where the backup folder should be";
    const RadioBytes radio = tab.sim.RadioEeprom();
    tab.form.Values().Set(id::kNetworkId, 0x21);
    // Without a backup the job stops before writing, so the EEPROM, the cache and the form's edit
    // all stay.
    EXPECT_EQ(tab.Write(), kJobBackupFailed);
    EXPECT_NE(tab.sim.messages.Texts().back().find("could not be backed up"), std::string::npos);
    EXPECT_EQ(tab.sim.RadioEeprom(), radio);
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), radio);
    EXPECT_TRUE(tab.form.IsEdited());
}

TEST(RadioJobs, InvalidEntriesAreNeitherWrittenNorSaved) {
    Tab tab(2);
    ASSERT_EQ(tab.Read(), 0);
    // Index 4 is a baud code the form shows but refuses.
    tab.form.Values().Set(id::kBaud, 4);  // "14400"
    const size_t shown = tab.sim.messages.shown.size();
    EXPECT_EQ(tab.jobs.SaveConfigFile(tab.dir / "x.cfg", tab.sim.messages), kJobInvalidEntries);
    EXPECT_FALSE(std::filesystem::exists(tab.dir / "x.cfg"));
    EXPECT_EQ(tab.Write(), kJobInvalidEntries);
    // Each refusal shows one box, the save's and then the write's, with the same text; no file and
    // no backup is made.
    ASSERT_EQ(tab.sim.messages.shown.size(), shown + 2);
    // Both name the field and why.
    EXPECT_EQ(tab.sim.messages.shown[shown].text,
              "The data entry values are not valid.\n\nBaud Rate 14400 is not supported");
    EXPECT_EQ(tab.sim.messages.shown[shown + 1].text, tab.sim.messages.shown[shown].text);
    EXPECT_EQ(tab.sim.messages.shown[shown].caption, "Save Radio Config Values");
    EXPECT_EQ(tab.sim.messages.shown[shown + 1].caption, "Write Values To Radio");
    EXPECT_TRUE(tab.Backups().empty());
}

TEST(RadioJobs, IoClientModbusAndMaintenanceFollowTheRadioBaudRate) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    // Family 3 carries a radio baud change to its Modbus and maintenance codes, and the port
    // reconnects at the new rate, as the status line shows.
    config.maintBaud = 9600;
    Tab tab(config);
    ASSERT_EQ(tab.Read(), 0) << tab.sim.messages.Texts().back();
    ASSERT_EQ(tab.sim.Model().GetMaintBaudCode(), 3);
    tab.form.Values().Set(id::kBaud, 5);  // "19200"
    ASSERT_EQ(tab.Write(), 0) << tab.sim.messages.Texts().back();
    CISMDevice& m = tab.sim.Model();
    EXPECT_EQ(tab.sim.RadioEeprom()[0x42], 0xF4);
    EXPECT_EQ(m.GetMaintBaudCode(), 4);
    EXPECT_EQ(m.GetModbusBaudCode(), 4);
    EXPECT_EQ(tab.sim.Device().MaintBaud(), 19200u);
    EXPECT_EQ(tab.sim.status.Last(), ConnectedText(tab.sim.PortName(), 19200));
    // The device holds it: a fresh read finds 19200 on both.
    m.SetModbusBaudCode(0);
    ASSERT_EQ(m.ReadIoClientSettings(), 0);
    EXPECT_EQ(m.GetModbusBaudCode(), 4);
}

TEST(RadioJobs, LoadTakesTheRadioPartAsEditsAndLeavingAsksTwice) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    // A 1.5 radio, so One Beacon in the file is dropped when the file is loaded.
    config.radioVersion = "1.5";
    Tab tab(config);
    ASSERT_EQ(tab.Read(), 0);
    const RadioBytes cached = tab.sim.Model().RadioImageBytes();
    RadioBytes file = cached;
    file[0x76] = 0x33;
    file[0x45] |= 0x80;  // One Beacon Mode: a 1.x radio does not take it
    {
        std::ofstream out(tab.dir / "exact.cfg", std::ios::binary);
        out << FormatConfigFile(file, "");
    }
    // With an empty system part, the file is exactly the size of the radio part.
    ASSERT_EQ(std::filesystem::file_size(tab.dir / "exact.cfg"), kRadioPartSize);
    // A system part goes into the System Config page as edits, not into the device record.
    {
        std::ofstream out(tab.dir / "longer.cfg", std::ios::binary);
        out << FormatConfigFile(file, "ScBaud=4 (x)\r\n");
    }
    // The longer file is loaded first, so that loading the exact file can show that an empty
    // system part leaves the settings already loaded in place.
    ASSERT_EQ(tab.jobs.LoadConfigFile(tab.dir / "longer.cfg", tab.sim.messages), 0);
    EXPECT_EQ(tab.system.Page().maintBaud, 4);
    EXPECT_EQ(tab.sim.Model().GetMaintBaudCode(), 3);
    ASSERT_EQ(tab.jobs.LoadConfigFile(tab.dir / "exact.cfg", tab.sim.messages), 0);
    EXPECT_EQ(tab.form.Values().Get(id::kNetworkId), 0x33);
    EXPECT_EQ(tab.form.Values().Get(id::kOneBeacon), 0);
    // Loading changes only the form's values; the cache still holds what was read.
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), cached);
    EXPECT_TRUE(tab.jobs.SysConfigLoaded());
    EXPECT_EQ(tab.system.Page().maintBaud, 4);  // an empty system part changes nothing
    // The loaded path is remembered in the profile under Settings and LoadSaveFile.
    EXPECT_EQ(tab.sim.profile.GetProfileString("Settings", "LoadSaveFile", ""),
              (tab.dir / "exact.cfg").string());

    // The first No declines writing the radio edits and the second declines writing the loaded
    // system settings; both are then dropped, and the tab reads again and leaves.
    tab.sim.messages.answers = {Answer::No, Answer::No};
    const size_t shown = tab.sim.messages.shown.size();
    EXPECT_TRUE(tab.jobs.AskBeforeLeaving(tab.sim.messages) == LeaveAction::ReadAndLeave);
    ASSERT_EQ(tab.sim.messages.shown.size(), shown + 2);
    EXPECT_EQ(tab.sim.messages.shown[shown].text,
              "You didn't write the data that you just edited.\n\nWould you like to write edited "
              "data now?");
    EXPECT_EQ(tab.sim.messages.shown[shown + 1].text,
              "You didn't write system config data that was loaded.\n\nWould you like to write "
              "the data now?");
    EXPECT_FALSE(tab.jobs.SysConfigLoaded());
    EXPECT_EQ(tab.form.Values().Get(id::kNetworkId), cached[0x76]);
    EXPECT_EQ(tab.system.Page().maintBaud, 3);  // the loaded settings are dropped
}

TEST(RadioJobs, AShortFileIsRefusedBeforeAnythingChanges) {
    Tab tab(2);
    ASSERT_EQ(tab.Read(), 0);
    const std::string text = FormatConfigFile(tab.sim.Model().RadioImageBytes(), "");
    {
        std::ofstream out(tab.dir / "short.cfg", std::ios::binary);
        out << text.substr(0, kRadioPartSize - 1);
    }
    // An edit made before the load must survive the refusal.
    tab.form.Values().Set(id::kNetworkId, 9);
    EXPECT_EQ(tab.jobs.LoadConfigFile(tab.dir / "short.cfg", tab.sim.messages), kJobFileRefused);
    EXPECT_EQ(
        tab.sim.messages.shown.back().text,
        (tab.dir / "short.cfg").string() + "\n\nThis is not a valid radio configuration file.");
    EXPECT_EQ(tab.sim.messages.shown.back().caption, "Load Radio Config Values");
    EXPECT_FALSE(tab.jobs.SysConfigLoaded());
    EXPECT_EQ(tab.form.Values().Get(id::kNetworkId), 9);
}

TEST(RadioJobs, SavingOverAFileAsksFirst) {
    Tab tab(2);
    ASSERT_EQ(tab.Read(), 0);
    const std::filesystem::path path = tab.dir / "site.cfg";
    const std::string old = "the user's own file\r\n";
    std::ofstream(path, std::ios::binary) << old;
    tab.form.Values().Set(id::kNetworkId, 0x12);
    // No: the old file stays byte for byte.
    tab.sim.messages.answers = {Answer::No};
    // Declining the overwrite returns kJobFileNotWritten and writes nothing.
    EXPECT_EQ(tab.jobs.SaveConfigFile(path, tab.sim.messages), kJobFileNotWritten);
    ASSERT_EQ(tab.sim.messages.shown.size(), 1u);
    EXPECT_EQ(tab.sim.messages.shown[0].text,
              path.string() + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(tab.sim.messages.shown[0].buttons, MessageBoxes::Buttons::YesNo);
    {
        // Closed before the replacement: Windows replaces no file that is open.
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    }
    // Yes: replaced whole.
    tab.sim.messages.answers = {Answer::Yes};
    EXPECT_EQ(tab.jobs.SaveConfigFile(path, tab.sim.messages), 0);
    EXPECT_EQ(ReadConfigFile(path).contents.image[0x76], 0x12);
    // Invalid values are refused before anything is asked.
    tab.form.Values().Set(id::kBaud, 4);  // "14400"
    tab.sim.messages.shown.clear();
    // SaveRefused checks the entries without asking about any file; it returns true and shows only
    // the invalid-entries message.
    EXPECT_TRUE(tab.jobs.SaveRefused(tab.sim.messages));
    EXPECT_EQ(tab.sim.messages.Texts(),
              std::vector<std::string>{std::string(text::kInvalidEntries) +
                                       "\n\nBaud Rate 14400 is not supported"});
}

TEST(RadioJobs, SaveWritesTheEditsWhileTheCacheStaysAsRead) {
    Tab tab(4);
    ASSERT_EQ(tab.Read(), 0);
    const RadioBytes cached = tab.sim.Model().RadioImageBytes();
    tab.form.Values().Set(id::kRfChannel, 17);
    // The file holds the edited values while the cache keeps what was read.
    ASSERT_EQ(tab.jobs.SaveConfigFile(tab.dir / "s.cfg", tab.sim.messages), 0);
    const ConfigFileRead read = ReadConfigFile(tab.dir / "s.cfg");
    ASSERT_EQ(read.problem, FileProblem::None);
    EXPECT_EQ(read.contents.image[0x40], 17);
    // The system part: the family page's settings (the device's, none edited).
    EXPECT_EQ(read.contents.systemText, FormatSystemSettings(tab.sim.Model()));
    // For family 4 the system part carries ScProduct=3.
    EXPECT_NE(read.contents.systemText.find("ScProduct=3 "), std::string::npos);
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), cached);
    EXPECT_EQ(tab.jobs.LastFile(), (tab.dir / "s.cfg").string());
}

TEST(RadioJobs, CopyConfigWritesTheEditsOverAFreshRead) {
    Tab tab(3);
    ASSERT_EQ(tab.Read(), 0);
    tab.form.Values().Set(id::kBaud, 3);  // "9600"
    tab.form.Values().Set(id::kMaxPower, 50);
    // WriteEditsToRadio reads the radio afresh, writes the form's edits over it and returns true
    // on success; it also makes one backup and carries the baud change to the Modbus code.
    ASSERT_TRUE(tab.jobs.WriteEditsToRadio(tab.status, tab.sim.messages))
        << tab.sim.messages.Texts().back();
    EXPECT_EQ(tab.sim.RadioEeprom()[0x63], 50);
    EXPECT_EQ(tab.sim.Model().GetModbusBaudCode(), 3);
    EXPECT_EQ(tab.Backups().size(), 1u);
}

TEST(RadioJobs, EepromViewMarksOnlyTheBytesTheEditsChange) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.radioVersion = "1.5";
    Tab tab(config);
    // Before any read, the view shows kRadioNotReadText instead of bytes.
    EXPECT_EQ(BuildEepromView(tab.sim.Model(), &tab.form, true).text, kRadioNotReadText);
    ASSERT_EQ(tab.Read(), 0);
    const RadioBytes cached = tab.sim.Model().RadioImageBytes();
    const EepromView plain = BuildEepromView(tab.sim.Model(), &tab.form, true);
    // With no edits, the view is the plain dump of the cache and marks no byte.
    EXPECT_EQ(plain.text, RadioImage::Format(cached, false));
    EXPECT_TRUE(plain.changed.empty());

    tab.form.Values().Set(id::kOneBeacon, 1);  // a 1.x radio does not take it: not red
    tab.form.Values().Set(id::kRfChannel, 21);
    const EepromView edited = BuildEepromView(tab.sim.Model(), &tab.form, true);
    // Only 0x40 is marked and shows 21 as hex 15, because the refused One Beacon edit leaves 0x45
    // as it was. With the last argument false, the edits are not applied and the plain dump comes
    // back.
    EXPECT_EQ(edited.changed, std::vector<size_t>{0x40});
    EXPECT_EQ(edited.text.substr(EepromDumpPosition(0x40), 2), "15");
    EXPECT_EQ(BuildEepromView(tab.sim.Model(), &tab.form, false).text, plain.text);
    EXPECT_EQ(tab.sim.Model().RadioImageBytes(), cached);
    EXPECT_TRUE(tab.form.IsEdited());
}

}  // namespace
}  // namespace kestrune::radio
