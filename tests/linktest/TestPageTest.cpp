// The Test tab offscreen: a pattern run over a socat pseudo-terminal pair, the same port for both
// ends, and the command test against an unreachable port.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>

#include "app/ControlIds.h"
#include "app/pages/linktest/CTestPage.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "linktest/TestPageModel.h"
#include "shell/JobRunner.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/SocatPair.h"

using namespace kestrune;

class TestPageTest : public QObject {
    Q_OBJECT
private slots:
    void patternRunCountsEveryPatternAndOnePortCannotBeBothEnds();

private:
    template <class W>
    W* Control(QWidget& page, int id) {
        return qobject_cast<W*>(FindControl(&page, id));
    }
};

void TestPageTest::patternRunCountsEveryPatternAndOnePortCannotBeBothEnds() {
    test::SocatPair pair;
    QVERIFY(pair.Ready());
    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    CISMDevice device(DeviceServices{SystemClock::Instance(), profile, status, messages});
    device.GetPort().SetPortName("rfc2217://127.0.0.1:1");
    JobRunner jobs(status, messages);
    CTestPage page(device, jobs, messages, [&pair] {
        return std::vector<std::string>{pair.A(), pair.B()};
    });
    page.show();
    // Before a run: no counts, the entries at what a run takes, each list under its caption.
    for (int id : {testpage_ids::kSentCount, testpage_ids::kThroughput, testpage_ids::kFirstError})
        QCOMPARE(Control<QLabel>(page, id)->text(), QString::fromUtf8("\u2014"));
    QCOMPARE(Control<QLineEdit>(page, testpage_ids::kPatternBytes)->text(), QStringLiteral("4"));
    QCOMPARE(Control<QLineEdit>(page, testpage_ids::kDelay)->text(), QStringLiteral("0"));
    QCOMPARE(Control<QLineEdit>(page, testpage_ids::kPatternCount)->text(), QStringLiteral("100"));
    for (int id : testpage_ids::kSendLists) {
        QComboBox* list = Control<QComboBox>(page, id);
        const auto captions = page.findChildren<QLabel*>();
        QVERIFY(std::any_of(captions.begin(), captions.end(), [list](QLabel* c) {
            return c->buddy() == list && !c->text().isEmpty();
        }));
    }

    Control<QCheckBox>(page, testpage_ids::kSendEnabled)->setChecked(true);
    Control<QCheckBox>(page, testpage_ids::kReceiveEnabled)->setChecked(true);
    QVERIFY(Control<QComboBox>(page, testpage_ids::kSendLists[0])->isEnabled());
    Control<QComboBox>(page, testpage_ids::kSendLists[0])->setCurrentIndex(0);
    Control<QComboBox>(page, testpage_ids::kReceiveLists[0])->setCurrentIndex(1);
    for (int id : {testpage_ids::kSendLists[1], testpage_ids::kReceiveLists[1]})
        Control<QComboBox>(page, id)->setCurrentIndex(7);  // 115200
    Control<QLineEdit>(page, testpage_ids::kPatternBytes)->setText("1000");
    Control<QLineEdit>(page, testpage_ids::kPatternCount)->setText("20");
    Control<QPushButton>(page, testpage_ids::kStart)->click();
    QCOMPARE(Control<QLineEdit>(page, testpage_ids::kPatternBytes)->text(), QStringLiteral("256"));
    QCOMPARE(Control<QLineEdit>(page, testpage_ids::kDelay)->text(), QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(page, testpage_ids::kReceivedCount)->text(),
                              QStringLiteral("20"), 20000);
    QCOMPARE(Control<QLabel>(page, testpage_ids::kSentCount)->text(), QStringLiteral("20"));
    QCOMPARE(Control<QLabel>(page, testpage_ids::kErrorCount)->text(), QStringLiteral("0"));
    QVERIFY(page.Running());  // receiving goes on until Stop
    // The run is a job: nothing else starts on the line meanwhile.
    QVERIFY(!Control<QPushButton>(page, testpage_ids::kStart)->isEnabled());
    QVERIFY(!Control<QPushButton>(page, testpage_ids::kSendCommand)->isEnabled());
    Control<QPushButton>(page, testpage_ids::kStop)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Running(), 200);
    QVERIFY(Control<QPushButton>(page, testpage_ids::kStart)->isEnabled());
    // The run's rate and where its first error was (there was none). A pseudo-terminal pair
    // passes bytes faster than the rate set, so the tab says the rate cannot be measured on it,
    // as the command line does, rather than showing more than the line can carry.
    const QString rate = Control<QLabel>(page, testpage_ids::kThroughput)->text();
    QVERIFY2(rate.startsWith(QStringLiteral("cannot be measured on this line")), qPrintable(rate));
    QCOMPARE(Control<QLabel>(page, testpage_ids::kFirstError)->text(), QStringLiteral("none"));

    Control<QComboBox>(page, testpage_ids::kReceiveLists[0])->setCurrentIndex(0);
    Control<QPushButton>(page, testpage_ids::kStart)->click();
    QTRY_COMPARE(messages.Texts(), std::vector<std::string>{"Cannot open the RCVE Com Port"});
    QTRY_VERIFY(!jobs.IsBusy());

    // The command test on a device that is not there.
    Control<QPushButton>(page, testpage_ids::kSendCommand)->click();
    QTRY_COMPARE_WITH_TIMEOUT(messages.shown.size(), size_t(2), 20000);
    QCOMPARE(messages.shown.back().text, std::string("Cannot open port = rfc2217://127.0.0.1:1"));
}

QTEST_MAIN(TestPageTest)
#include "TestPageTest.moc"
