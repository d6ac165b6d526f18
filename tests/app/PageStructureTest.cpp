// What every page builds on: one table of control numbers shared by the .ui files and help
// routing, and the binder that ties controls to a Qt-free model.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QtTest>
#include <map>
#include <set>

#include "app/ControlIds.h"
#include "app/HelpTopics.h"
#include "app/pages/Binder.h"
#include "shell/JobRunner.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune::test {

namespace {

// The "controlId" numbers a .ui file gives its widgets, actions and dialog.
std::vector<int> ControlIdsIn(const QString& path) {
    // A file that cannot be opened yields an empty list, so it adds no numbers and fails no check
    // here.
    QFile file(path);
    std::vector<int> ids;
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    QXmlStreamReader xml(&file);
    // Set on every property start and cleared at its end, so a number element counts only inside a
    // property named controlId. A number under any other property, such as a maximum, is skipped.
    bool inControlId = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"property")
            inControlId = xml.attributes().value("name") == u"controlId";
        else if (xml.isStartElement() && xml.name() == u"number" && inControlId)
            ids.push_back(xml.readElementText().toInt());
        else if (xml.isEndElement() && xml.name() == u"property")
            inControlId = false;
    }
    return ids;
}

// A page model as a page's core keeps it.
struct Model {
    // These starting values are what Refresh must show: "12", combo index 3 and spin value 5.
    std::string networkId = "12";
    bool encryption = false;
    int baudIndex = 3;
    int retries = 5;
    // Counts every setter call, so the test can prove that Refresh writes nothing back into the
    // model.
    int sets = 0;
};

}  // namespace

class PageStructureTest : public QObject {
    Q_OBJECT
private slots:
    void everyNumberInTheUiFilesAndHelpTableHasAName() {
        const QDir folder(QStringLiteral(KESTRUNE_UI_DIR));
        const QStringList files = folder.entryList({"*.ui"}, QDir::Files);
        // Requiring at least six files makes a wrong or empty folder fail, instead of passing with
        // nothing checked.
        QVERIFY(files.size() >= 6);
        std::set<int> seen;
        for (const QString& name : files) {
            for (int id : ControlIdsIn(folder.filePath(name))) {
                // The failure message gives the file and the number without a name.
                QVERIFY2(!ctl::NameOf(id).empty(), qPrintable(name + ": " + QString::number(id)));
                seen.insert(id);
            }
        }
        // The sheet's and the password dialog's controls are among them.
        for (int id : {ctl::kConnectButton, ctl::kCopyConfigButton, ctl::kStatusLine,
                       ctl::kChangePasswordButton, ctl::kExitCommand})
            QVERIFY(seen.count(id));
        // Numbers used for help routing also need a name in the table, even when no .ui file uses
        // them.
        for (int id : IdsWithHelpTopics())
            QVERIFY2(!ctl::NameOf(id).empty(), qPrintable(QString::number(id)));
        // Each name once. A number may have two names only where two kinds of thing share it
        // (dialog 1 and the OK button).
        std::set<std::string_view> names;
        std::map<int, int> uses;
        for (const ctl::Named& entry : ctl::kAll) {
            // insert().second is false for a name seen before, so any duplicate name fails.
            QVERIFY(names.insert(entry.name).second);
            ++uses[entry.id];
        }
        // Only kOkButton may be counted twice. Any other number with two entries fails and is
        // printed.
        for (const auto& [id, count] : uses)
            QVERIFY2(count == 1 || id == ctl::kOkButton, qPrintable(QString::number(id)));
    }

    void binderMovesValuesBothWaysAndNamesWhatIsMissing() {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        // The Binder finds controls by this property. The layout parents each widget to page,
        // which then owns it.
        auto add = [&](QWidget* w, int id) {
            w->setProperty(kControlIdProperty, id);
            layout->addWidget(w);
            return w;
        };
        auto* networkId = static_cast<QLineEdit*>(add(new QLineEdit, ctl::kNetworkId));
        auto* encryption = static_cast<QCheckBox*>(add(new QCheckBox, ctl::kEnableEncryption));
        auto* baud = static_cast<QComboBox*>(add(new QComboBox, ctl::kBaudRate));
        // Five items, so the index 3 set by Refresh and the index 1 set later both exist.
        baud->addItems({"1200", "2400", "4800", "9600", "19200"});
        auto* retries = static_cast<QSpinBox*>(add(new QSpinBox, ctl::kTxRetries));

        Model model;
        Binder binder(&page);
        QSignalSpy edited(&binder, &Binder::Edited);
        // Each Bind call returns true only when the page has a control with that number of a
        // fitting kind. The lambdas read and write the model through captured references.
        QVERIFY(binder.BindText(
            ctl::kNetworkId, [&] { return model.networkId; },
            [&](const std::string& v) { model.networkId = v, ++model.sets; }));
        QVERIFY(binder.BindChecked(
            ctl::kEnableEncryption, [&] { return model.encryption; },
            [&](bool v) { model.encryption = v, ++model.sets; }));
        QVERIFY(binder.BindIndex(
            ctl::kBaudRate, [&] { return model.baudIndex; },
            [&](int v) { model.baudIndex = v, ++model.sets; }));
        QVERIFY(binder.BindValue(
            ctl::kTxRetries, [&] { return model.retries; },
            [&](int v) { model.retries = v, ++model.sets; }));
        // A control the page lacks, and one of a kind that holds no such value.
        QVERIFY(!binder.BindText(
            ctl::kDestAddress, [] { return std::string(); }, [](auto&) {}));
        // kNetworkId is a QLineEdit, which holds no checked state, so this bind fails and the
        // number is recorded.
        QVERIFY(!binder.BindChecked(
            ctl::kNetworkId, [] { return false; }, [](bool) {}));
        // Missing lists failed numbers in the order their binds were tried.
        QCOMPARE(binder.Missing(), (std::vector<int>{ctl::kDestAddress, ctl::kNetworkId}));

        // The model shows, and showing it sends nothing back.
        binder.Refresh();
        QCOMPARE(networkId->text(), QString("12"));
        QCOMPARE(baud->currentIndex(), 3);
        QCOMPARE(retries->value(), 5);
        QCOMPARE(model.sets, 0);
        QCOMPARE(edited.count(), 0);

        // The user's changes reach the model.
        networkId->setFocus();
        // Refresh left "12" in the edit with the cursor at its end, so one typed "7" gives "127".
        QTest::keyClicks(networkId, "7");
        encryption->click();
        baud->setCurrentIndex(1);
        retries->setValue(9);
        QCOMPARE(model.networkId, std::string("127"));
        QVERIFY(model.encryption);
        QCOMPARE(model.baudIndex, 1);
        QCOMPARE(model.retries, 9);
        // One Edited signal per user change, four in all. Each carries its control's number, and
        // the edit comes first.
        QCOMPARE(edited.count(), 4);
        QCOMPARE(edited.at(0).at(0).toInt(), ctl::kNetworkId);

        QVERIFY(binder.SetInvalid(ctl::kNetworkId, true));
        QVERIFY(networkId->property(Binder::kInvalidProperty).toBool());
        // SetInvalid returns false for a number the page does not have.
        QVERIFY(!binder.SetInvalid(ctl::kDestAddress, true));
    }

    void pageControlsFollowTheJobRunner() {
        FakeStatusLine status;
        ScriptedMessageBoxes messages;
        JobRunner jobs(status, messages);
        QWidget page;
        auto* read = new QPushButton(&page);
        read->setProperty(kControlIdProperty, ctl::kOkButton);
        bool pageWants = true;
        Binder binder(&page);
        // The OK button is enabled only while the runner is idle and the predicate returns true.
        binder.DisableWhileBusy(jobs, {ctl::kOkButton}, [&] { return pageWants; });
        QVERIFY(read->isEnabled());

        // The job spins on another thread until release is set, which keeps the runner busy for
        // the checks below.
        std::atomic<bool> release{false};
        QVERIFY(jobs.Run("read", [&] {
            while (!release)
                QThread::msleep(5);
            return 0;
        }));
        // The state is captured before release, and the verify comes after it. A failing QVERIFY
        // returns at once, which would otherwise leave the job spinning.
        const bool disabledWhileBusy = !read->isEnabled();
        release = true;
        QVERIFY(disabledWhileBusy);
        // QTRY_VERIFY spins the event loop, so the runner's end-of-job notice can reach the binder
        // and re-enable the button.
        QTRY_VERIFY(!jobs.IsBusy());
        QVERIFY(read->isEnabled());
        // The binder does not watch pageWants, so a change to it shows only after UpdateEnabled.
        pageWants = false;
        binder.UpdateEnabled();
        QVERIFY(!read->isEnabled());
    }
};

}  // namespace kestrune::test

QTEST_MAIN(kestrune::test::PageStructureTest)
#include "PageStructureTest.moc"
