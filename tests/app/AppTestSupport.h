#pragma once

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CMyPropertyPage.h"
#include "app/CMyPropertySheet.h"
#include "app/CVARNEXApp.h"
#include "app/ControlIds.h"
#include "app/HelpTopics.h"
#include "link/Profile.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune::test {

// A help window that only remembers the topics asked for.
class RecordingHelp : public HelpViewer {
public:
    void ShowTopic(int topic) override { topics.push_back(topic); }
    int Last() const { return topics.empty() ? -1 : topics.back(); }
    std::vector<int> topics;
};

// Everything a test of the running program needs: a profile in memory, scripted message
// boxes, a recording help window, the password table in a folder of its own, no system ports.
struct AppHarness {
    MemoryProfile profile;
    ScriptedMessageBoxes messages;
    RecordingHelp help;
    QTemporaryDir folder;
    std::unique_ptr<CVARNEXApp> app;

    // A port name no device can be opened on.
    static constexpr const char* kDeadPort = "rfc2217://127.0.0.1:1";

    AppOptions Options() {
        AppOptions options;
        options.profile = &profile;
        options.messages = &messages;
        options.help = &help;
        options.portLister = [] { return std::vector<std::string>{}; };
        // A development build's password table in the test's own folder.
        options.passwordDirectory = folder.path().toStdString();
        options.passwordBuild = PasswordBuild{true, {}};
        options.environment = [](const char*) -> const char* { return nullptr; };
        return options;
    }

    // Starts the program and waits until its first connection search has ended.
    bool Start(AppOptions options, int timeoutMs = 30000) {
        app = std::make_unique<CVARNEXApp>(std::move(options));
        QSignalSpy finished(app.get(), &CVARNEXApp::ConnectFinished);
        if (!app->InitInstance())
            return false;
        return finished.wait(timeoutMs);
    }
    bool Start() { return Start(Options()); }

    CMyPropertySheet& Sheet() { return *app->GetMainSheet(); }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    template <class W = QWidget>
    W* Control(int id) {
        return qobject_cast<W*>(FindControl(app->GetMainFrame(), id));
    }
};

// Acts on modal dialogs as they open: each step runs once on the next modal widget.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget* modal)>;
    explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }
    size_t Done() const { return next_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog gone is never the next one, even at the same address.
        if (!modal || modal == last_.data() || next_ >= steps_.size())
            return;
        last_ = modal;
        steps_[next_++](modal);
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

}  // namespace kestrune::test
