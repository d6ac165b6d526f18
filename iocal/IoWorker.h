#pragma once

#include <QObject>
#include <functional>
#include <thread>

#include "device/UserInterface.h"

namespace kestrune::iocal {

// Runs the calibration program's device work off the window's thread, one job at a time, so
// the window keeps repainting while an exchange runs. done(result) runs afterwards on the
// window's thread. Status texts and message boxes from the job are carried to the window's
// thread: a status text is queued, a box (or a dialog) blocks the job until it is answered.
class IoWorker : public QObject {
    Q_OBJECT
public:
    IoWorker(StatusLine& windowStatus, MessageBoxes& windowBoxes, QObject* parent = nullptr);
    ~IoWorker() override;

    // False, and nothing runs, while another job runs.
    bool Run(std::function<int()> work, std::function<void(int)> done = {});
    bool IsBusy() const { return busy_; }
    // Keeps the window's events going until no job runs.
    void WaitIdle();

    // Runs fn on the window's thread and returns when it has; at once when called there.
    void OnWindowThread(const std::function<void()>& fn);

    // The status line and boxes for code that may run on either thread.
    StatusLine& Status() { return status_; }
    MessageBoxes& Boxes() { return boxes_; }

signals:
    void BusyChanged(bool busy);

private:
    class QueuedStatus final : public StatusLine {
    public:
        explicit QueuedStatus(IoWorker& owner) : owner_(owner) {}
        void SetStatus(const std::string& text) override;

    private:
        IoWorker& owner_;
    };
    class QueuedBoxes final : public MessageBoxes {
    public:
        explicit QueuedBoxes(IoWorker& owner) : owner_(owner) {}
        Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon) override;

    private:
        IoWorker& owner_;
    };

    void Finish(int result);

    StatusLine& windowStatus_;
    MessageBoxes& windowBoxes_;
    QueuedStatus status_{*this};
    QueuedBoxes boxes_{*this};
    bool busy_ = false;
    std::function<void(int)> done_;
    std::thread thread_;
};

}  // namespace kestrune::iocal
