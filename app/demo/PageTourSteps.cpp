#include "app/demo/PageTourSteps.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/CMyPropertySheet.h"
#include "app/CPassword.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/pages/console/CCommEditCtrl.h"
#include "app/pages/console/MyCommDialog.h"
#include "app/pages/linktest/CTestPage.h"
#include "app/pages/netview/CNetworkViewPage.h"
#include "app/pages/radio/CRadioConfigMultiPage.h"
#include "app/pages/radio/CRadioConfigPage.h"
#include "app/pages/radio/CRadioEEPROMPage.h"
#include "device/CISMDevice.h"
#include "link/PortDiscovery.h"
#include "linktest/TestPageModel.h"
#include "netview/NetworkViewModel.h"
#include "radio/RadioFields.h"
#include "users/AccessLevel.h"

namespace kestrune {

namespace {

// The tabs of the main sheet the steps act on.
constexpr int kRadioTab = 1;
constexpr int kNetworkViewTab = 2;
constexpr int kPcPortTab = 3;
constexpr int kTestTab = 6;

template <class Page>
Page* TabPage(CVARNEXApp& app, int index) {
    return dynamic_cast<Page*>(app.GetMainSheet()->Page(index));
}

template <class W>
W* ById(QWidget* root, int controlId) {
    for (W* w : root->findChildren<W*>()) {
        if (w->property(kControlIdProperty).toInt() == controlId)
            return w;
    }
    return nullptr;
}

// Types text into the widget as the keyboard would, one key at a time.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const int key = c == QLatin1Char('\r') ? int{Qt::Key_Return} : int{c.toUpper().unicode()};
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Checks ready every 100 ms on the window's thread and calls then(true) once it holds, or
// then(false) when timeoutMs has passed first.
void PollUntil(QObject* context, std::function<bool()> ready, int timeoutMs,
               std::function<void(bool)> then) {
    auto* timer = new QTimer(context);
    auto left = std::make_shared<int>(timeoutMs / 100);
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, left, ready = std::move(ready), then = std::move(then)] {
                         const bool done = ready();
                         if (!done && --*left > 0)
                             return;
                         timer->stop();
                         timer->deleteLater();
                         then(done);
                     });
    timer->start(100);
}

// Chooses "Admin" in the level list and answers the password dialog that opens with the
// demonstration's administrator password (VARNEX_DEMO_ADMIN_PASSWORD), the way a user would: the
// program's own check decides. Any other dialog that opens meanwhile (a wrong password, no
// password table) is closed and the login counts as failed. True when the sheet is then at the
// administrator's level.
bool LogInAsAdmin(CVARNEXApp& app) {
    CMyPropertySheet* sheet = app.GetMainSheet();
    if (sheet->Level() == AccessLevel::Admin)
        return true;
    auto* levels = sheet->findChild<QComboBox*>(QStringLiteral("levelList"));
    const QString password = qEnvironmentVariable("VARNEX_DEMO_ADMIN_PASSWORD");
    if (!levels || password.isEmpty())
        return false;
    // The dialog is modal: it is answered from a timer that runs inside its event loop.
    auto answered = std::make_shared<bool>(false);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer, answered, password] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto* dialog = qobject_cast<CPassword*>(modal);
        auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("oldEdit")) : nullptr;
        auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr;
        if (!*answered && edit && ok) {
            *answered = true;
            edit->setText(password);
            ok->click();
            return;
        }
        // A second password dialog or a message: the login did not work.
        if (auto* box = qobject_cast<QDialog*>(modal))
            box->reject();
        else
            modal->close();
        answer.stop();
    });
    answer.start(100);
    levels->setCurrentIndex(static_cast<int>(AccessLevel::Admin));
    answer.stop();
    return sheet->Level() == AccessLevel::Admin;
}

void BackToRestricted(CVARNEXApp& app) {
    if (auto* levels = app.GetMainSheet()->findChild<QComboBox*>(QStringLiteral("levelList")))
        levels->setCurrentIndex(static_cast<int>(AccessLevel::Restricted));
}

}  // namespace

void ShowEepromWithPendingEdit(CVARNEXApp& app, TourStepDone done) {
    auto* radio = TabPage<CRadioConfigMultiPage>(app, kRadioTab);
    QLineEdit* channel =
        radio ? radio->Form().Controls().Control<QLineEdit>(radio::id::kRfChannel) : nullptr;
    if (!channel || !app.GetDevice()->IsRadioImageRead()) {
        done(false, nullptr);
        return;
    }
    // The viewer is a tool of the administrator's level: the tour logs in as a user does.
    const bool wasAdmin = app.GetMainSheet()->Level() == AccessLevel::Admin;
    if (!LogInAsAdmin(app)) {
        done(false, nullptr);
        return;
    }
    auto* viewButton = radio->findChild<QPushButton*>(QStringLiteral("viewButton"));
    const QString before = channel->text();
    channel->setFocus();
    channel->selectAll();
    Type(channel, before == QStringLiteral("6") ? QStringLiteral("7") : QStringLiteral("6"));
    if (!radio->Model().IsEdited() || !viewButton || !viewButton->isEnabled()) {
        radio->ResetToRadio();
        if (!wasAdmin)
            BackToRestricted(app);
        done(false, nullptr);
        return;
    }
    // What View EEPROM opens (modal there; shown here so that the tour goes on): the image with
    // the edit as it stands when the viewer opens.
    auto* viewer = new CRadioEEPROMPage(*app.GetDevice(), &radio->Model(), radio);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    const bool red = !viewer->RedRanges().empty();
    // Back to the radio's values: the next tab may be chosen without a question.
    radio->ResetToRadio();
    if (!wasAdmin)
        BackToRestricted(app);
    QTimer::singleShot(3000, viewer, &QWidget::close);
    done(red, viewer);
}

void SearchForHosts(CVARNEXApp& app, TourStepDone done) {
    auto* page = TabPage<CNetworkViewPage>(app, kNetworkViewTab);
    if (!page) {
        done(false, nullptr);
        return;
    }
    for (auto [id, value] :
         {std::pair{netview_ids::kFirstChannel, 0}, std::pair{netview_ids::kLastChannel, 24},
          std::pair{netview_ids::kDelay, 3}}) {
        if (auto* edit = ById<QLineEdit>(page, id))
            edit->setText(QString::number(value));
    }
    page->OnSearch();
    if (!page->Searching()) {
        done(false, nullptr);
        return;
    }
    PollUntil(
        page, [page] { return !page->Searching(); }, 60000,
        [page, done](bool ended) { done(ended && !page->Chart().Hosts().empty(), nullptr); });
}

void TypeInTerminalMode(CVARNEXApp& app, TourStepDone done) {
    auto* page = TabPage<MyCommDialog>(app, kPcPortTab);
    auto* modes = page ? page->findChild<QComboBox*>(QStringLiteral("logModeList")) : nullptr;
    auto* echo = page ? page->findChild<QCheckBox*>(QStringLiteral("echoCheck")) : nullptr;
    auto* log = page ? page->findChild<CCommEditCtrl*>() : nullptr;
    if (!modes || !echo || !log) {
        done(false, nullptr);
        return;
    }
    const int terminal = modes->findText(QStringLiteral("Terminal Mode"));
    modes->setCurrentIndex(terminal);
    emit modes->activated(terminal);
    if (!echo->isChecked())
        echo->click();
    log->setFocus();
    Type(log, QStringLiteral("Hello from the PC Port tab\r"));
    PollUntil(
        page, [log] { return log->toPlainText().contains(QStringLiteral("PC Port tab")); }, 5000,
        [done](bool shown) { done(shown, nullptr); });
}

void RunPatternTest(CVARNEXApp& app, TourStepDone done) {
    auto* page = TabPage<CTestPage>(app, kTestTab);
    const std::vector<std::string> cable =
        ParseNetworkPorts(app.GetProfile().GetProfileString("Settings", "NetworkPorts", ""));
    if (!page || cable.size() < 2) {
        done(false, nullptr);
        return;
    }
    const auto choose = [page](int enabledId, int portListId, const std::string& port) {
        auto* enabled = ById<QCheckBox>(page, enabledId);
        auto* list = ById<QComboBox>(page, portListId);
        if (!enabled || !list)
            return false;
        enabled->setChecked(true);
        const int index = list->findText(QString::fromStdString(port), Qt::MatchStartsWith);
        list->setCurrentIndex(index);
        return index >= 0;
    };
    if (!choose(testpage_ids::kSendEnabled, testpage_ids::kSendLists[0], cable[0]) ||
        !choose(testpage_ids::kReceiveEnabled, testpage_ids::kReceiveLists[0], cable[1])) {
        done(false, nullptr);
        return;
    }
    constexpr int kPatterns = 200;
    for (auto [id, value] :
         {std::pair{testpage_ids::kPatternBytes, 8},
          std::pair{testpage_ids::kPatternCount, kPatterns}, std::pair{testpage_ids::kDelay, 0}}) {
        if (auto* edit = ById<QLineEdit>(page, id))
            edit->setText(QString::number(value));
    }
    auto* sent = ById<QLabel>(page, testpage_ids::kSentCount);
    auto* errors = ById<QLabel>(page, testpage_ids::kErrorCount);
    page->OnStart();
    if (!page->Running() || !sent || !errors) {
        done(false, nullptr);
        return;
    }
    // Receiving goes on until Stop: stop once every pattern is out and has had time to arrive.
    PollUntil(
        page, [sent] { return sent->text().toInt() == kPatterns; }, 60000,
        [page, errors, done](bool allSent) {
            QTimer::singleShot(1500, page, [page, errors, done, allSent] {
                page->OnStop();
                done(allSent && errors->text().toInt() > 0, nullptr);
            });
        });
}

}  // namespace kestrune
