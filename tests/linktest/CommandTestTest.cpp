// The Test tab's command test against the in-process simulated device (virtual clock).
#include <gtest/gtest.h>

#include "linktest/CommandTest.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using test::SimulatedDevice;

TEST(CommandTest, BothCommandsReachTheDeviceAndASilentOneFails) {
    // The simulator is built with 2, which the Read Status check expects back as the third reply
    // byte.
    SimulatedDevice sim(2);
    CISMDevice& m = sim.Model();
    for (LinkCommand command : {LinkCommand::ReadStatus, LinkCommand::RuThere}) {
        // Wire position before this command, so only the bytes it sent are inspected below.
        const size_t mark = sim.Mark();
        std::vector<uint8_t> reply;
        EXPECT_EQ(RunCommandTest(m, command, &reply), CommandTestResult::Succeeded)
            << LinkCommandName(command);
        // What the device answered: its status record (the family in its third byte), or the
        // ping's answer.
        if (command == LinkCommand::ReadStatus) {
            ASSERT_GE(reply.size(), 3u);
            EXPECT_EQ(reply[2], 2);
        } else {
            EXPECT_EQ(reply, std::vector<uint8_t>{0x90});
        }
        const std::vector<uint8_t> all = sim.Wire().AllBytes();
        const std::vector<uint8_t> sent(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        ASSERT_FALSE(sent.empty());
        // Read Status goes out as a frame without a ping first; RuThere is the ping itself.
        EXPECT_EQ(sent.front(), command == LinkCommand::ReadStatus ? 0x5A : 0x80);
    }
    // The result text is centred with six spaces on each side; when reply bytes are given, a line
    // of hex follows.
    EXPECT_EQ(CommandTestMessage(CommandTestResult::Succeeded, ""),
              "      The command was successful      ");
    EXPECT_EQ(CommandTestMessage(CommandTestResult::Succeeded, "", {0x0B, 0x00, 0xA5}),
              "      The command was successful      \nReply: 0B 00 A5");

    sim::LineFaults silent;
    silent.silent = true;
    // On a silent line the device never answers, so both commands fail.
    sim.Virtual().Line().SetFaults(silent);
    for (LinkCommand command : {LinkCommand::ReadStatus, LinkCommand::RuThere}) {
        // Pre-filled so the test shows that a failed run empties the reply.
        std::vector<uint8_t> reply{1};
        EXPECT_EQ(RunCommandTest(m, command, &reply), CommandTestResult::Failed);
        EXPECT_TRUE(reply.empty());
    }
    EXPECT_EQ(CommandTestMessage(CommandTestResult::Failed, ""), "      The command failed      ");
}

TEST(CommandTest, AClosedPortIsOpenedFirstAndAMissingOneNamed) {
    test::SimulatedDeviceOptions closed;
    closed.openPort = false;
    SimulatedDevice sim(sim::DefaultDeviceConfig(2), closed);
    CISMDevice& m = sim.Model();
    ASSERT_FALSE(m.GetPort().IsOpen());
    // RunCommandTest opens the closed port itself and leaves it open.
    EXPECT_EQ(RunCommandTest(m, LinkCommand::RuThere), CommandTestResult::Succeeded);
    EXPECT_TRUE(m.GetPort().IsOpen());

    m.GetPort().Close();
    // The simulator serves nothing under this name, so opening fails and the message names the
    // port.
    m.GetPort().SetPortName("sim:nothing-here");
    EXPECT_EQ(RunCommandTest(m, LinkCommand::ReadStatus), CommandTestResult::PortFailed);
    EXPECT_EQ(CommandTestMessage(CommandTestResult::PortFailed, m.GetPort().GetPortName()),
              "Cannot open port = sim:nothing-here");
}

}  // namespace
}  // namespace kestrune
