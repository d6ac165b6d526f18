// The System Config tab in the running program against kestrune-devsim: the page of the
// device's family after Connect, Write, Cancel, Read and a refused value.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/pages/Binder.h"
#include "app/pages/sysconfig/CSystemConfigMultiPage.h"
#include "app/pages/sysconfig/CSystemConfigPageBase.h"
#include "app/pages/sysconfig/RoutingPictureWidget.h"
#include "sim/device/DeviceConfig.h"
#include "sysconfig/RoutingPictures.h"
#include "sysconfig/SettingsText.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/DevSimProgram.h"

namespace kestrune::test {

namespace {

struct ServedDevice : DevSimProgram {
    explicit ServedDevice(int family)
        : DevSimProgram(DEVSIM_BINARY, {"--family", std::to_string(family)}) {}
};

bool ClickAndWait(AppHarness& h, int controlId) {
    auto* button = h.Control<QPushButton>(controlId);
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return QTest::qWaitFor([&] { return !h.app->Jobs().IsBusy(); }, 60000);
}

}  // namespace

class SystemConfigViewTest : public QObject {
    Q_OBJECT
private slots:
    void eachFamilyPageShowsWritesCancelsAndRefuses_data() {
        QTest::addColumn<int>("family");
        for (int family = 1; family <= 4; ++family)
            QTest::newRow(("family " + std::to_string(family)).c_str()) << family;
    }
    void eachFamilyPageShowsWritesCancelsAndRefuses() {
        QFETCH(int, family);
        const sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        ServedDevice device(family);
        QVERIFY(!device.url.empty());
        QTemporaryDir home;  // the backups go to the configuration folder
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        AppHarness h;
        h.profile.WriteProfileString("Settings", "Port", device.url);
        h.profile.WriteProfileInt("Settings", "AutoPort", 0);
        QVERIFY(h.Start());
        QVERIFY(QTest::qWaitFor([&] { return !h.app->Jobs().IsBusy(); }, 60000));
        auto* tab = h.app->GetMainFrame()->findChild<CSystemConfigMultiPage*>();
        QVERIFY(tab);

        // After Connect the page of the device's family shows the device's values.
        QCOMPARE(tab->ShownFamilyIndex(), family - 1);
        QVERIFY2(h.messages.shown.empty(),
                 h.messages.shown.empty() ? "" : h.messages.shown[0].text.c_str());
        SystemConfigModel& page = tab->Model().Shown();
        QCOMPARE(page.routing, int(config.routing));
        QCOMPARE(qobject_cast<QLabel*>(FindControl(tab->ShownPage(), 1072))->text(),
                 QString::fromStdString(config.partNumber));
        QVERIFY(qobject_cast<QLabel*>(FindControl(tab->ShownPage(), 1072))->isVisible());
        auto* picture = qobject_cast<RoutingPictureWidget*>(FindControl(tab->ShownPage(), 1061));
        QVERIFY(picture);
        QCOMPARE(picture->Picture(),
                 RoutingPictureNumber(family - 1, config.routing, tab->Model().IsRestricted()));

        // A changed setting is written; Cancel shows the device's values; Read reads them.
        const int routing = family == 1 ? 6 : 0;
        page.routing = routing;
        if (family != 1)
            page.StepSleep(-5);
        QVERIFY(ClickAndWait(h, 1050));
        QVERIFY2(h.messages.shown.empty(),
                 h.messages.shown.empty() ? "" : h.messages.shown[0].text.c_str());
        page.routing = 1;
        h.Control<QPushButton>(1049)->click();
        QCOMPARE(page.routing, routing);
        page.routing = 1;
        QVERIFY(ClickAndWait(h, 1051));
        QCOMPARE(page.routing, routing);
        QCOMPARE(page.sleepTenths, config.batterySleep - (family == 1 ? 0 : 5));
        QCOMPARE(picture->Picture(),
                 RoutingPictureNumber(family - 1, routing, tab->Model().IsRestricted()));

        // The settings text of the page loads back into the same values.
        SystemConfigModel loaded(family - 1);
        loaded.modbusBaud = page.modbusBaud;
        LoadSystemText(SaveSystemText(page), loaded, h.messages);
        QCOMPARE(SaveSystemText(loaded), SaveSystemText(page));

        // The battery edits take typed volts: digits and a point only, the caret kept.
        if (family != 1) {
            auto* sleep = qobject_cast<QLineEdit*>(FindControl(tab->ShownPage(), 1283));
            QVERIFY(sleep && !sleep->isReadOnly());
            sleep->selectAll();
            QTest::keyClicks(sleep, QStringLiteral("9x.7"));
            QCOMPARE(sleep->text(), QStringLiteral("9.7"));
            QCOMPARE(sleep->cursorPosition(), 3);
            QCOMPARE(page.sleepTenths, 97);
            sleep->setCursorPosition(1);
            QTest::keyClicks(sleep, QStringLiteral("."));
            QCOMPARE(sleep->text(), QStringLiteral("9..7"));
            QCOMPARE(sleep->cursorPosition(), 2);
            QVERIFY(sleep->property(Binder::kInvalidProperty).toBool());
        }

        // A value out of range, or typed text that is no voltage, is not written.
        if (family == 1)
            page.routing = 8;
        QVERIFY(ClickAndWait(h, 1050));
        QCOMPARE(h.messages.shown.size(), size_t{1});
        QVERIFY2(h.messages.shown[0].text.rfind(sysconfig::kEntriesInvalid, 0) == 0,
                 h.messages.shown[0].text.c_str());
        h.messages.shown.clear();
        QVERIFY(ClickAndWait(h, 1051));
        QCOMPARE(page.routing, routing);
        h.app.reset();
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::SystemConfigViewTest)
#include "SystemConfigViewTest.moc"
