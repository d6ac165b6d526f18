// How a sheet changes its tab: the page left may keep its tab, the page chosen is entered once
// no job runs.
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <vector>

#include "shell/JobRunner.h"
#include "shell/PageTabs.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune::test {

namespace {

struct Sheet {
    QTabWidget tabs;
    std::vector<int> left;
    std::vector<int> entered;
    bool letGo = true;
    // The tab shown while the page left is asked.
    std::vector<int> shownWhileAsked;
    PageTabs pageTabs{tabs,
                      [this](int index) {
                          left.push_back(index);
                          shownWhileAsked.push_back(tabs.currentIndex());
                          return letGo;
                      },
                      [this](int index) { entered.push_back(index); }};

    Sheet() {
        for (const char* name : {"one", "two", "three"})
            tabs.addTab(new QWidget, QString::fromLatin1(name));
        pageTabs.Start(0);
    }
};

}  // namespace

class PageTabsTest : public QObject {
    Q_OBJECT
private slots:
    void thePageLeftMayKeepItsTab() {
        Sheet sheet;
        sheet.tabs.setCurrentIndex(2);
        QCOMPARE(sheet.left, std::vector<int>{0});
        QCOMPARE(sheet.shownWhileAsked, std::vector<int>{0});  // on screen while it asks
        QCOMPARE(sheet.entered, std::vector<int>{2});
        QCOMPARE(sheet.pageTabs.Shown(), 2);

        sheet.letGo = false;
        sheet.tabs.setCurrentIndex(1);
        QCOMPARE(sheet.left, (std::vector<int>{0, 2}));
        QCOMPARE(sheet.tabs.currentIndex(), 2);  // kept
        QCOMPARE(sheet.entered, std::vector<int>{2});
        QCOMPARE(sheet.pageTabs.Shown(), 2);
    }

    void thePageChosenWhileAJobRunsIsEnteredWhenItHasEnded() {
        FakeStatusLine status;
        ScriptedMessageBoxes messages;
        JobRunner jobs(status, messages);
        Sheet sheet;
        sheet.pageTabs.WaitFor(jobs);
        std::atomic<bool> release{false};
        QVERIFY(jobs.Run("hold", [&] {
            while (!release)
                QThread::msleep(2);
            return 0;
        }));
        sheet.tabs.setCurrentIndex(1);
        sheet.tabs.setCurrentIndex(2);
        QCOMPARE(sheet.left, (std::vector<int>{0, 1}));  // left at once
        QVERIFY(sheet.entered.empty());
        release = true;
        jobs.WaitIdle();
        QCOMPARE(sheet.entered, std::vector<int>{2});  // only the page shown now, once
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::PageTabsTest)
#include "PageTabsTest.moc"
