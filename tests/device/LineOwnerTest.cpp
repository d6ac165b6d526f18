// The line's owner on its own, against the in-process simulated device: one activity at a time
// with the background stepping aside, a cancel that spares the restore steps, the guard that
// counts uses of the line outside a job, and what a cancelled job could not put back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device/LineOwner.h"
#include "tests/device/support/ControlLoop.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using test::OwnedLine;
using test::SimulatedDevice;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(LineOwner, TheBackgroundStepsAsideForEachJobAndComesBack) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    std::atomic<int> inside{0};  // activities on the line right now
    std::atomic<int> most{0};
    std::atomic<int> rounds{0};
    auto enter = [&] {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    };
    line.loop.Sync([&] {
        line.owner.SetBackground("reader", [&](const std::atomic<bool>& stop) {
            enter();
            while (!stop.load()) {
                ++rounds;
                uint8_t byte = 0;
                size_t got = 0;
                sim.Model().GetPort().Read(&byte, 1, got);
                std::this_thread::sleep_for(1ms);
            }
            --inside;
        });
    });
    ASSERT_TRUE(WaitFor([&] { return rounds.load() > 3; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line.RunAndWait("ping",
                                  [&] {
                                      enter();
                                      const int result = sim.Model().Ping(1);
                                      --inside;
                                      return result;
                                  }),
                  0);
        const int before = rounds.load();
        EXPECT_TRUE(WaitFor([&] { return rounds.load() > before; })) << "the background is back";
    }
    EXPECT_EQ(most.load(), 1);
    line.loop.Sync([&] {
        EXPECT_FALSE(line.owner.IsBusy());
        EXPECT_TRUE(line.owner.HasBackground());
        line.owner.ClearBackground();
    });
    EXPECT_TRUE(WaitFor([&] { return inside.load() == 0; }));
    EXPECT_EQ(line.owner.Violations(), 0u);
}

TEST(LineOwner, ABackgroundWhoseLineFailsEndsForGood) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    std::atomic<int> runs{0};
    line.loop.Sync(
        [&] { line.owner.SetBackground("reader", [&](const std::atomic<bool>&) { ++runs; }); });
    ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }));
    EXPECT_EQ(line.RunAndWait("job", [] { return 0; }), 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs.load(), 1);
    line.loop.Sync([&] { EXPECT_FALSE(line.owner.HasBackground()); });
}

// A cancelled job's exchanges fail at once, except the steps that put the device back; a hard
// cancel ends those too.
TEST(LineOwner, CancelSparesTheRestoreStepsAndHardCancelDoesNot) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    struct Seen {
        int plain = -1, read = -1, restoring = -1, hard = -1;
        bool keptGoing = true;
    } seen;
    EXPECT_EQ(line.RunAndWait("sequence",
                              [&] {
                                  line.owner.Cancel();
                                  seen.keptGoing = line.owner.KeepGoing().load();
                                  seen.plain = sim.Model().Ping(1);
                                  seen.read = sim.Model().ReadStatus();
                                  MSP_Protocol::RestoreScope restoring(sim.Model().GetPort());
                                  seen.restoring = sim.Model().ReadStatus();
                                  line.owner.HardCancel();
                                  seen.hard = sim.Model().ReadStatus();
                                  return 0;
                              }),
              0);
    EXPECT_FALSE(seen.keptGoing);
    EXPECT_EQ(seen.plain, kResultExchangeFailed);
    EXPECT_NE(seen.read, kResultOk);
    EXPECT_EQ(seen.restoring, kResultOk);
    EXPECT_NE(seen.hard, kResultOk);
    // The next job starts uncancelled.
    EXPECT_EQ(line.RunAndWait("next", [&] { return sim.Model().Ping(1); }), kResultOk);
}

// What a cancelled job says while putting the device back is kept for later (a message box
// cannot wait for a user then); what it says because it was cancelled is not.
TEST(LineOwner, ACancelledJobsRestoreMessagesAreKeptAndTheRestDropped) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    MessageBoxes::Answer asked = MessageBoxes::Answer::Yes;
    line.RunAndWait("sequence", [&] {
        MessageBoxes& boxes = line.owner.WorkerMessages();
        boxes.Tell("said before the cancel");
        line.owner.Cancel();
        boxes.Tell("The Kestrune Device Is Not Responding");
        MSP_Protocol::RestoreScope restoring(sim.Model().GetPort());
        boxes.Tell("Error restoring radio values");
        asked = boxes.Show("Try again?", "", MessageBoxes::Buttons::YesNo,
                           MessageBoxes::Icon::Question);
        return 0;
    });
    line.loop.Drain();
    EXPECT_EQ(sim.messages.Texts(), std::vector<std::string>{"said before the cancel"});
    EXPECT_EQ(asked, MessageBoxes::Answer::No);
    line.loop.Sync([&] {
        EXPECT_EQ(line.owner.TakeUnsaid(),
                  std::vector<std::string>{"Error restoring radio values"});
        EXPECT_TRUE(line.owner.TakeUnsaid().empty());
    });
}

// The line may be used by the job, by the controlling thread inside the job's window call and
// once the owner has stopped; every other use counts.
TEST(LineOwner, TheGuardCountsUsesOfTheLineOutsideAJob) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    MSP_Comm& port = sim.Model().GetPort();
    EXPECT_EQ(line.RunAndWait("job",
                              [&] {
                                  port.Purge();
                                  line.owner.OnControlThread([&] { port.Purge(); });
                                  return 0;
                              }),
              0);
    EXPECT_EQ(line.owner.Violations(), 0u);

    line.loop.Sync([&] { port.Purge(); });  // the window's own click, no job
    port.Purge();                           // a thread of its own
    EXPECT_EQ(line.owner.Violations(), 2u);
    EXPECT_EQ(line.owner.ViolatingOperations(), std::vector<std::string>{"Purge"});

    line.loop.Sync([&] {
        EXPECT_TRUE(line.owner.Stop());
        port.Purge();  // the program closing the port after its last job
        EXPECT_FALSE(line.owner.Run(LineOwner::Job{"late", [] { return 0; }, {}, {}, false}));
    });
    EXPECT_EQ(line.owner.Violations(), 2u);
}

// A close asks before stopping a job that carries a question, and lets a job that runs to its
// end finish rather than cancel it.
TEST(LineOwner, AWriteRunsToItsEndThroughACloseCancel) {
    SimulatedDevice sim(2);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    std::atomic<bool> release{false};
    std::atomic<bool> cancelledInside{true};
    std::atomic<bool> ended{false};
    line.loop.Sync([&] {
        LineOwner::Job job;
        job.name = "write";
        job.runsToEnd = true;
        job.work = [&] {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            cancelledInside = line.owner.IsCancelled();
            return 0;
        };
        job.done = [&](int) { ended = true; };
        ASSERT_TRUE(line.owner.Run(std::move(job)));
        line.owner.CancelUnlessRunsToEnd();
        EXPECT_FALSE(line.owner.IsCancelled());
    });
    release = true;
    ASSERT_TRUE(WaitFor([&] { return ended.load(); }));
    EXPECT_FALSE(cancelledInside.load());

    line.loop.Sync([&] {
        LineOwner::Job job;
        job.name = "load";
        job.stopQuestion = "Stop it?";
        job.work = [&] {
            while (line.owner.KeepGoing().load())
                std::this_thread::sleep_for(1ms);
            return 0;
        };
        ASSERT_TRUE(line.owner.Run(std::move(job)));
        EXPECT_EQ(line.owner.StopQuestion(), "Stop it?");
        line.owner.CancelUnlessRunsToEnd();
        EXPECT_TRUE(line.owner.IsCancelled());
    });
    EXPECT_TRUE(WaitFor([&] {
        bool busy = true;
        line.loop.Sync([&] { busy = line.owner.IsBusy(); });
        return !busy;
    }));
}

}  // namespace
}  // namespace kestrune
