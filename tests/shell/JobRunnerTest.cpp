// The job runner on its own: work on the worker, status and message boxes on the window's
// thread, one job at a time, and a cancel that ends a job at its next exchange.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "shell/JobRunner.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune::test {

namespace {

// A status line and message boxes that note on which thread they were called.
class ThreadNotingStatus : public FakeStatusLine {
public:
    void SetStatus(const std::string& text) override {
        FakeStatusLine::SetStatus(text);
        threads.push_back(QThread::currentThread());
    }
    std::vector<QThread*> threads;
};

class ThreadNotingMessages : public ScriptedMessageBoxes {
public:
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        threads.push_back(QThread::currentThread());
        return ScriptedMessageBoxes::Show(text, caption, buttons, icon);
    }
    std::vector<QThread*> threads;
};

struct Runner {
    ThreadNotingStatus status;
    ThreadNotingMessages messages;
    JobRunner jobs{status, messages};

    // Waits until the running job's done has run.
    bool WaitIdle(int ms = 10000) {
        QSignalSpy finished(&jobs, &JobRunner::Finished);
        return !jobs.IsBusy() || finished.wait(ms);
    }
};

}  // namespace

class JobRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void messageOnTheWorkerIsAnsweredOnTheWindowThread() {
        Runner r;
        r.messages.answers = {MessageBoxes::Answer::No, MessageBoxes::Answer::Yes};
        QThread* workerThread = nullptr;
        std::vector<MessageBoxes::Answer> answers;
        int doneWith = -1;
        QThread* doneThread = nullptr;
        QSignalSpy busy(&r.jobs, &JobRunner::BusyChanged);
        QVERIFY(r.jobs.Run(
            "ask",
            [&] {
                workerThread = QThread::currentThread();
                r.jobs.WorkerStatus().SetStatus("asking");
                MessageBoxes& boxes = r.jobs.WorkerMessages();
                answers.push_back(boxes.Show("Overwrite?", "Radio", MessageBoxes::Buttons::YesNo,
                                             MessageBoxes::Icon::Question));
                answers.push_back(boxes.Show("Really?", "Radio", MessageBoxes::Buttons::YesNo,
                                             MessageBoxes::Icon::Question));
                r.jobs.WorkerStatus().ShowNotDetected();
                return answers.back() == MessageBoxes::Answer::Yes ? 7 : 8;
            },
            [&](int result) {
                doneWith = result;
                doneThread = QThread::currentThread();
            }));
        QVERIFY(r.jobs.IsBusy());
        QVERIFY(r.WaitIdle());

        QThread* window = QThread::currentThread();
        QVERIFY(workerThread && workerThread != window);
        // The sequence went on with each scripted answer in turn.
        QCOMPARE(answers, (std::vector<MessageBoxes::Answer>{MessageBoxes::Answer::No,
                                                             MessageBoxes::Answer::Yes}));
        QCOMPARE(r.messages.Texts(), (std::vector<std::string>{"Overwrite?", "Really?"}));
        QCOMPARE(r.messages.shown[0].caption, std::string("Radio"));
        QCOMPARE(r.messages.threads, (std::vector<QThread*>{window, window}));
        QCOMPARE(r.status.shown, (std::vector<std::string>{"asking", "ERROR-device not detected"}));
        QCOMPARE(r.status.threads, (std::vector<QThread*>{window, window}));
        QCOMPARE(doneWith, 7);
        QCOMPARE(doneThread, window);
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }

    void waitIdleReturnsOnceTheJobsDoneHasRun() {
        Runner r;
        bool done = false;
        QVERIFY(r.jobs.Run(
            "slow",
            [] {
                QThread::msleep(100);
                return 0;
            },
            [&](int) { done = true; }));
        r.jobs.WaitIdle();
        QVERIFY(done);
        QVERIFY(!r.jobs.IsBusy());
        r.jobs.WaitIdle();  // nothing runs: returns at once
    }

    void oneJobAtATimeAndTheNextMayStartFromDone() {
        Runner r;
        std::atomic<bool> release{false};
        QVERIFY(r.jobs.Run("first", [&] {
            while (!release)
                QThread::msleep(5);
            return 1;
        }));
        const QString current = r.jobs.CurrentJob();
        bool secondRan = false;
        const bool secondStarted = r.jobs.Run("second", [&] {
            secondRan = true;
            return 0;
        });
        release = true;
        QCOMPARE(current, QString("first"));
        QVERIFY(!secondStarted);
        QVERIFY(r.WaitIdle());
        QVERIFY(!secondRan);

        // A job may start the next one from its done.
        std::vector<int> results;
        QVERIFY(r.jobs.Run(
            "a", [] { return 1; },
            [&](int result) {
                results.push_back(result);
                QVERIFY(r.jobs.Run(
                    "b", [] { return 2; }, [&](int next) { results.push_back(next); }));
            }));
        QTRY_COMPARE(results, (std::vector<int>{1, 2}));
        QTRY_VERIFY(!r.jobs.IsBusy());
    }

    void cancelEndsAJobWaitingOnTheWindowAndStopIsBounded() {
        Runner r;
        // The job waits for a message box that the window never gets to show: Stop holds the
        // window's thread, so only the cancel can release the worker.
        MessageBoxes::Answer answer = MessageBoxes::Answer::Ok;
        bool skipped = false;
        QVERIFY(r.jobs.Run("waits", [&] {
            answer = r.jobs.WorkerMessages().Show("Erase?", "", MessageBoxes::Buttons::YesNo,
                                                  MessageBoxes::Icon::Question);
            skipped = !r.jobs.OnWindowThread([] {});
            return 0;
        }));
        QThread::msleep(100);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(r.jobs.Stop(3000));
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!r.jobs.IsBusy());
        QCOMPARE(answer, MessageBoxes::Answer::No);
        QVERIFY(skipped);
        // The box that was never shown stays unshown; a stopped runner takes no new job.
        QTest::qWait(50);
        QVERIFY(r.messages.shown.empty());
        QVERIFY(!r.jobs.Run("after", [] { return 0; }));
    }

    void exceptionFromAJobIsReported() {
        Runner r;
        int result = -5;
        QVERIFY(r.jobs.Run(
            "throws", []() -> int { throw std::runtime_error("no port list"); },
            [&](int code) { result = code; }));
        QVERIFY(r.WaitIdle());
        QCOMPARE(result, 2);
        QCOMPARE(r.messages.Texts(), std::vector<std::string>{"no port list"});
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::JobRunnerTest)
#include "JobRunnerTest.moc"
