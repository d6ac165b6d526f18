// The main window: its placement, size limits, tabs, help routing and the page base.
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <optional>

#include "app/CMyPropertyPage.h"
#include "app/HelpTopics.h"
#include "shell/HelpWindow.h"
#include "shell/QtMessageBoxes.h"
#include "tests/app/AppTestSupport.h"

namespace kestrune::test {

namespace {

// Every frame test starts on a port that cannot be opened, with AutoPort 0, so the start-up search
// ends at "device not detected" and records one message box instead of finding hardware.
void PrepareDeadPort(AppHarness& h) {
    h.profile.WriteProfileString("Settings", "Port", AppHarness::kDeadPort);
    h.profile.WriteProfileInt("Settings", "AutoPort", 0);
}

// Where a widget stands in the main window's coordinates.
QRect InFrame(QWidget* w, QWidget* frame) {
    // The top-left is mapped through all parents into the frame and paired with the widget's own
    // size, so positions can be compared before and after the frame is resized.
    return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
}

}  // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void opensAtTheSavedPlacementWithTheFittedWidth() {
        AppHarness h;
        PrepareDeadPort(h);
        // The stored fields are bottom, left, right, top (see placementIsSavedOnClose): "600 100
        // 900 50" is a frame rectangle at (100, 50), 800 wide and 550 high.
        h.profile.WriteProfileString("Settings", "WindowPlacement", "600 100 900 50");
        QVERIFY(h.Start());
        CMainFrame& frame = h.Frame();
        // The stored rectangle is the window's with its frame.
        const int frameExtra = frame.frameGeometry().height() - frame.height();
        QCOMPARE(frame.frameGeometry().topLeft(), QPoint(100, 50));
        // The stored width of 800 is not kept: the client width is always the fitted MaxWidth.
        QCOMPARE(frame.width(), frame.MaxWidth());
        // The stored 550 is a frame height, so it is capped at the client maximum plus the title
        // bar and borders measured just above.
        QCOMPARE(frame.frameGeometry().height(), std::min(550, frame.MaxHeight() + frameExtra));
        QVERIFY(frame.MaxHeight() >= 400);

        // The connection search found nothing on a port that cannot be opened.
        QCOMPARE(h.Sheet().StatusText(), QString("Status: ERROR-device not detected"));
        // The port is named with the reason it would not open.
        QCOMPARE(h.messages.Texts().size(), size_t{1});
        // rfind with position 0 checks for a prefix, so anything after the reason may vary; on
        // failure the actual text is printed.
        QVERIFY2(
            h.messages.Texts()[0].rfind(std::string("Cannot open port = ") + AppHarness::kDeadPort +
                                            "\nnetwork port unreachable",
                                        0) == 0,
            h.messages.Texts()[0].c_str());
    }

    void sizeLimitsAndBottomControlsFollowTheHeight() {
        AppHarness h;
        PrepareDeadPort(h);
        QVERIFY(h.Start());
        CMainFrame& frame = h.Frame();
        const QSize start = frame.size();
        // The window opens at its largest allowed height, and 300 is the floor.
        QCOMPARE(frame.MaxHeight(), start.height());
        QCOMPARE(frame.MinHeight(), 300);

        // A larger request is clamped back to the start size, and a smaller one keeps the fixed
        // width but stops at the 300 minimum height.
        frame.resize(start.width() + 200, start.height() + 150);
        QCOMPARE(frame.size(), start);
        frame.resize(start.width() - 100, 120);
        QCOMPARE(frame.size(), QSize(start.width(), 300));

        frame.resize(start);
        // The short wait lets the layout settle before positions are read.
        QTest::qWait(20);
        const int ids[] = {ctl::kExitButton, ctl::kConnectButton,    ctl::kStatusLine,
                           ctl::kLevelList,  ctl::kCopyConfigButton, ctl::kConfigChoiceList,
                           ctl::kHelpButton};
        std::map<int, QRect> before;
        for (int id : ids)
            before[id] = InFrame(h.Control(id), &frame);
        const int pageHeight = h.Sheet().ActivePage()->height();

        // Shrinking by 100 must move every bottom control up by exactly 100 and take the same 100
        // from the active page, so only the page absorbs height changes.
        frame.resize(start.width(), start.height() - 100);
        QTest::qWait(20);
        for (int id : ids)
            QCOMPARE(InFrame(h.Control(id), &frame), before[id].translated(0, -100));
        QCOMPARE(h.Sheet().ActivePage()->height(), pageHeight - 100);
    }

    void placementIsSavedOnClose() {
        AppHarness h;
        PrepareDeadPort(h);
        QVERIFY(h.Start());
        QVERIFY(!h.profile.Contains("Settings", "WindowPlacement"));
        CMainFrame& frame = h.Frame();
        frame.move(40, 30);
        frame.resize(frame.width(), 400);
        QTest::qWait(20);
        frame.close();
        // The frame geometry, including its border, is what is saved, in the order bottom, left,
        // right, top; for example, a frame at (40, 30) that is 420 high and W wide gives "450 40
        // 40+W 30".
        const QRect r = frame.frameGeometry();
        QCOMPARE(
            QString::fromStdString(h.profile.GetProfileString("Settings", "WindowPlacement", "")),
            QString("%1 %2 %3 %4")
                .arg(r.y() + r.height())
                .arg(r.x())
                .arg(r.x() + r.width())
                .arg(r.y()));
    }

    // Stored edges far beyond any screen are ignored, and said so, instead of overflowing into
    // a window size no system can give.
    void placementBeyondAnyScreenIsIgnoredAndSaid() {
        AppHarness h;
        PrepareDeadPort(h);
        // Right minus left and bottom minus top here would overflow int, so the start-up code must
        // reject these edges rather than compute a size from them.
        h.profile.WriteProfileString("Settings", "WindowPlacement",
                                     "2147483647 -2147483647 2147483647 -2147483648");
        QVERIFY(h.Start());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Wherever the window lands, some of it must be on the primary screen.
        QVERIFY(screen.intersects(h.Frame().frameGeometry()));
        const std::vector<std::string> texts = h.messages.Texts();
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("window placement") != std::string::npos &&
                   t.find("was ignored") != std::string::npos;
        }));
    }

    // A run nobody watches answers each box as closing it would, at once, and records it.
    void unattendedBoxesAreAnsweredAndRecorded() {
        QtMessageBoxes boxes;
        std::vector<std::string> log;
        // Once unattended, Show returns at once, and each box is reported as one line through the
        // callback.
        boxes.AnswerUnattended([&log](const std::string& line) { log.push_back(line); });
        using B = MessageBoxes::Buttons;
        using A = MessageBoxes::Answer;
        // The expected answers are Ok for an Ok box, No for Yes/No and Cancel for Yes/No/Cancel;
        // in the log, the newline in "Port\nbusy" becomes a space.
        QCOMPARE(boxes.Show("Port\nbusy", "Cap", B::Ok, MessageBoxes::Icon::Error), A::Ok);
        QCOMPARE(boxes.Show("Overwrite?", "Cap", B::YesNo, MessageBoxes::Icon::Question), A::No);
        QCOMPARE(boxes.Show("Save?", "Cap", B::YesNoCancel, MessageBoxes::Icon::Question),
                 A::Cancel);
        QCOMPARE(log, (std::vector<std::string>{"message box \"Cap\": Port busy -> answered OK",
                                                "message box \"Cap\": Overwrite? -> answered No",
                                                "message box \"Cap\": Save? -> answered Cancel"}));
    }

    void placementGoesOnlyWhereItCanBeSeen() {
        // There are two screens side by side: 1920x1080 at the origin, and 1280x1024 starting at x
        // 1920.
        const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        struct Case {
            QRect stored;
            std::optional<QRect> placed;
        };
        const Case cases[] = {
            {QRect(100, 50, 800, 600), QRect(100, 50, 800, 600)},
            {QRect(2000, 100, 600, 500), QRect(2000, 100, 600, 500)},  // the second screen
            {QRect(1800, 0, 600, 500), QRect(1800, 0, 600, 500)},      // across both
            {QRect(-500, 10, 800, 600), QRect(-500, 10, 800, 600)},    // its right part shows
            {QRect(10, 10, 5000, 4000), QRect(10, 10, 1920, 1080)},    // larger than any screen
            {QRect(5000, 100, 800, 600), std::nullopt},                // right of both
            {QRect(100, -700, 800, 600), std::nullopt},                // above, title bar too
            {QRect(100, 1070, 800, 600), std::nullopt},                // only a sliver shows
            {QRect(-790, 10, 800, 600), std::nullopt},
        };
        for (const Case& c : cases)
            QCOMPARE(PlaceOnScreens(c.stored, screens), c.placed);
        // With no screens at all, nothing can be placed.
        QCOMPARE(PlaceOnScreens(QRect(0, 0, 100, 100), {}), std::nullopt);
    }

    void placementRoundTripsAsTheNormalRectAfterAMaximisedExit() {
        QRect normal;
        std::string saved;
        {
            // The inner scope ends this run before the second harness starts from the saved
            // string.
            AppHarness h;
            PrepareDeadPort(h);
            QVERIFY(h.Start());
            CMainFrame& frame = h.Frame();
            frame.move(60, 40);
            frame.resize(frame.width(), 420);
            QTest::qWait(20);
            normal = frame.frameGeometry();
            // Maximising after the move must not change what is saved: the string still describes
            // the normal rectangle recorded just before.
            frame.showMaximized();
            QTRY_VERIFY(frame.isMaximized());
            frame.close();
            saved = h.profile.GetProfileString("Settings", "WindowPlacement", "");
        }
        QCOMPARE(QString::fromStdString(saved), QString("%1 %2 %3 %4")
                                                    .arg(normal.y() + normal.height())
                                                    .arg(normal.x())
                                                    .arg(normal.x() + normal.width())
                                                    .arg(normal.y()));
        // The next start opens the window just there.
        AppHarness again;
        PrepareDeadPort(again);
        again.profile.WriteProfileString("Settings", "WindowPlacement", saved);
        QVERIFY(again.Start());
        // Reading the saved string back reproduces the same frame rectangle exactly.
        QCOMPARE(again.Frame().frameGeometry(), normal);
    }

    void tabsInOrderAndSheetControls() {
        AppHarness h;
        PrepareDeadPort(h);
        QVERIFY(h.Start());
        QTabWidget* tabs = h.Sheet().Tabs();
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        // The tabs are expected in this order, with the first one active at start.
        QCOMPARE(captions, (QStringList{"System Config", "Radio Config", "Network View", "PC Port",
                                        "Flash Loader", "PIC Loader", "Test"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(h.Frame().windowTitle(), QString("Kestrune Wireless Utility"));
        // The copy choice list starts on "Radio Config".
        QCOMPARE(h.Control<QComboBox>(ctl::kConfigChoiceList)->currentText(),
                 QString("Radio Config"));
        QCOMPARE(h.Control(ctl::kCopyConfigButton)->toolTip(),
                 QString("Copy current configuration to the ISM device"));
        QCOMPARE(h.Control(ctl::kHelpButton)->toolTip(), QString("Help information"));

        // Hiding Copy Config hides its choice list with it.
        h.Sheet().ShowCopyConfig(false);
        QVERIFY(!h.Control(ctl::kCopyConfigButton)->isVisible() &&
                !h.Control(ctl::kConfigChoiceList)->isVisible());
        h.Sheet().EnableConnectButton(false);
        QVERIFY(!h.Control(ctl::kConnectButton)->isEnabled());

        // Exit closes the main window.
        qobject_cast<QPushButton*>(h.Control(ctl::kExitButton))->click();
        // Exit hides the main window rather than leaving it shown.
        QVERIFY(!h.Frame().isVisible());
    }

    void helpGoesToTheTopicOfTheControlOrThePage() {
        AppHarness h;
        PrepareDeadPort(h);
        AppOptions options = h.Options();
        // Two pages are built: one whose number has no topic of its own, and a Radio Config page
        // with a numbered Network ID box and an unnumbered box.
        options.pages = [](const SheetServices&) -> std::vector<CMyPropertyPage*> {
            // A family page's number (1) has no topic of its own.
            auto* unlisted = new CMyPropertyPage(ctl::kSystemFamily1Dialog, "Family 1");
            auto* radio = new CMyPropertyPage(ctl::kRadioConfigDialog, "Radio Config");
            auto* networkId = new QLineEdit(radio->Content());
            // The control number is carried in a widget property, and help is looked up by this
            // number.
            networkId->setProperty(kControlIdProperty, ctl::kNetworkId);
            networkId->setObjectName("networkId");
            auto* plain = new QLineEdit(radio->Content());
            plain->setObjectName("plain");
            auto* layout = new QVBoxLayout(radio->Content());
            layout->addWidget(networkId);
            layout->addWidget(plain);
            return {unlisted, radio};
        };
        QVERIFY(h.Start(options));
        CMyPropertySheet& sheet = h.Sheet();
        QWidget* exitButton = h.Control(ctl::kExitButton);

        struct Case {
            const char* name;
            int tab;
            std::function<QWidget*()> from;
            int topic;
        };
        // Lookup goes from the control's number, to its page's number, to 44 when neither has a
        // listed topic; the help button counts as a request from the active page.
        const std::vector<Case> cases = {
            {"network id box", 1, [&] { return sheet.findChild<QWidget*>("networkId"); }, 53},
            {"control without number on a listed page", 1,
             [&] { return sheet.findChild<QWidget*>("plain"); }, 47},
            {"unlisted sheet control", 1, [&] { return exitButton; }, 44},
            {"help button on a listed page", 1, [&] { return sheet.ActivePage(); }, 47},
            {"page without a listed number", 0, [&] { return sheet.ActivePage(); }, 44},
        };
        for (const Case& c : cases) {
            sheet.SetActivePage(c.tab);
            sheet.HelpRequest(c.from());
            QVERIFY2(h.help.Last() == c.topic,
                     qPrintable(QString("%1: %2").arg(c.name).arg(h.help.Last())));
        }

        // The F1 key itself, on the focused Network ID box.
        sheet.SetActivePage(1);
        // The window has to be active for the F1 key press to reach the focused box.
        h.Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.Frame()));
        QWidget* networkId = sheet.findChild<QWidget*>("networkId");
        networkId->setFocus();
        // Clearing the topic list first means only the F1 request is counted.
        h.help.topics.clear();
        QTest::keyClick(networkId, Qt::Key_F1);
        QCOMPARE(h.help.topics, std::vector<int>{53});
        // The Help menu opens the contents.
        h.Frame().findChild<QAction*>("actionHelpTopics")->trigger();
        QCOMPARE(h.help.Last(), kHelpContentsTopic);
    }

    void everyTopicHasAPageAndTheAboutBoxOpens() {
        HelpWindow help(UtilityHelpBook());
        // Each listed topic must resolve to a page with a title.
        for (int topic : AllHelpTopics())
            QVERIFY2(!help.TopicTitle(topic).isEmpty(), qPrintable(QString::number(topic)));
        help.ShowTopic(53);
        QCOMPARE(help.CurrentTopic(), 53);
        QCOMPARE(help.findChild<QTextBrowser*>()->documentTitle(), QString("Network ID"));
        // An unknown topic falls back to the contents page.
        help.ShowTopic(12345);  // no such page: the contents
        QCOMPARE(help.CurrentTopic(), kHelpContentsTopic);
        // A link between pages opens its topic inside the window; another link is ignored.
        auto* page = help.findChild<QTextBrowser*>();
        // A relative "topicN.html" link switches topics inside the window; the external link that
        // follows leaves the current topic at 53.
        emit page->anchorClicked(QUrl(QStringLiteral("topic53.html")));
        QCOMPARE(help.CurrentTopic(), 53);
        emit page->anchorClicked(QUrl(QStringLiteral("https://example.com/topic7.htm")));
        QCOMPARE(help.CurrentTopic(), 53);

        AppHarness h;
        PrepareDeadPort(h);
        QVERIFY(h.Start());
        QString title;
        // The About box is modal, so the driver records its title and accepts it; without that,
        // trigger would not return.
        ModalDriver driver({[&](QWidget* modal) {
            title = modal->windowTitle();
            qobject_cast<QDialog*>(modal)->accept();
        }});
        h.Frame().findChild<QAction*>("actionAbout")->trigger();
        QCOMPARE(title, QString("About Kestrune Wireless Utility"));
    }

    void pageBaseScrollsAndSwitchesChildren() {
        CMyPropertyPage page(999, "Page");
        auto* tall = new QWidget;
        tall->setMinimumSize(200, 900);
        auto* layout = new QVBoxLayout(page.Content());
        layout->addWidget(tall);
        // The 900-high content in a 300-high page needs the scroll bar. At 1000 high the bar hides
        // and its value goes back to 0.
        page.resize(400, 300);
        page.show();
        QTest::qWait(20);
        QVERIFY(page.PageScrollBar()->isVisible());
        page.PageScrollBar()->setValue(100);
        page.resize(400, 1000);
        QTest::qWait(20);
        QVERIFY(!page.PageScrollBar()->isVisible());
        QCOMPARE(page.PageScrollBar()->value(), 0);
        // With no child windows, switching still returns true.
        QVERIFY(page.ShowSubWindow(0));  // no children: true, nothing changes

        auto* first = new CMyPropertyPage(1, "first");
        auto* second = new CMyPropertyPage(2, "second");
        auto* bottom = new QPushButton("Read", page.Content());
        bottom->setProperty("controlId", 1051);
        page.AddScrolledWindow(first);
        page.AddScrolledWindow(second);
        // A bottom control is found by the "controlId" property among the page's widgets; 4242
        // matches no widget, so adding it fails.
        QVERIFY(page.AddBottomControl(1051));
        QVERIFY(!page.AddTopControl(4242));
        // Only the chosen scrolled child is visible, and the bottom control stays visible beside
        // it.
        QVERIFY(page.ShowSubWindow(1));
        QCOMPARE(page.ShownIndex(), 1);
        QVERIFY(!page.ScrolledArea(0)->isVisible());
        QVERIFY(page.ScrolledArea(1)->isVisible());
        QVERIFY(bottom->isVisible());
        const int bottomY = bottom->mapTo(&page, QPoint(0, 0)).y();
        const int childHeight = page.ScrolledArea(1)->height();
        // Taking 50 pixels off the page moves the bottom control up by 50 and takes the same 50
        // from the visible child's height.
        page.resize(400, page.height() - 50);
        QTest::qWait(20);
        QCOMPARE(bottom->mapTo(&page, QPoint(0, 0)).y(), bottomY - 50);
        QCOMPARE(page.ScrolledArea(1)->height(), childHeight - 50);
    }
};

}  // namespace kestrune::test

// QTEST_MAIN creates the application and runs each private slot in turn as a test.
QTEST_MAIN(kestrune::test::FrameTest)
#include "FrameTest.moc"
