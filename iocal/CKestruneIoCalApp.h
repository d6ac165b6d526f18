#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "calibration/AiCalModel.h"
#include "calibration/AoCalModel.h"
#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/MbTestModel.h"
#include "calibration/RtdCalModel.h"
#include "calibration/WioConnection.h"
#include "calibration/WioDevice.h"
#include "device/UserInterface.h"
#include "link/PortDiscovery.h"
#include "link/Profile.h"
#include "link/transport/Clock.h"
#include "shell/HelpWindow.h"
#include "shell/JobRunner.h"
#include "shell/QtMessageBoxes.h"

namespace kestrune::iocal {

class CCalibrationRecordDlg;
class CMainFrame;
class CMyPropertySheet;
class QtValueDialogs;

// The calibration program: the one I/O client and its connection, the job runner that runs the
// device work, the main frame with its sheet and pages. The program ends when the frame
// closes; on the way out the break makes the device leave pass-through and the port closes.
class CKestruneIoCalApp : public QObject {
    Q_OBJECT
public:
    // boxes: where messages go (the screen by default); clock: the time of the device work
    // (the system's; a test on the in-process simulated device gives the line's).
    CKestruneIoCalApp(Profile& profile, MessageBoxes* boxes = nullptr,
                      Clock& clock = SystemClock::Instance(), QObject* parent = nullptr);
    ~CKestruneIoCalApp() override;

    // Applies the command line, builds and shows the frame, and starts the first Connect.
    bool InitInstance(const std::string& commandLine);

    // The Connect command; false while other device work runs.
    bool Connect();
    // The Exit button: the break (or "ERROR-Communication Link Failed"), then the frame closes.
    void Exit();
    // File, Communication: closes the link and shows "Com Parameters".
    void Communication();
    void ShowHelp(int context);
    // "Calibration Record": the program's own viewer with the record file's path and the
    // certificate of this run's calibrations, saved as PDF when there are new ones.
    void OpenCalibrationRecord();
    // The last certificate saved, if any.
    const std::optional<std::filesystem::path>& Certificate() const { return certificate_; }
    CCalibrationRecordDlg* RecordWindow() const { return recordDlg_.get(); }

    bool DevelopmentModeOn() const { return developmentMode_; }
    CMainFrame* MainFrame() const { return frame_.get(); }
    CMyPropertySheet* Sheet() const { return sheet_; }
    JobRunner& Worker() { return *worker_; }
    CWioDevice& Device() { return device_; }
    HelpWindow* Help() const { return help_.get(); }
    const CAiCalModel& AiModel() const { return *ai_; }
    const CAoCalModel& AoModel() const { return *ao_; }
    const CRtdCalModel& RtdModel() const { return *rtd_; }
    const CalibrationLog& Log() const { return *log_; }

signals:
    void ConnectFinished(int code);
    // The frame has closed and the program is to end.
    void Quit();

private:
    void BreakOnTheWayOut();

    Profile& profile_;
    Clock& clock_;
    QtMessageBoxes screenBoxes_;
    MessageBoxes& boxes_;
    CWioDevice device_;
    std::unique_ptr<SystemPortInventory> inventory_;
    std::unique_ptr<PortDiscovery> discovery_;
    std::unique_ptr<CMainFrame> frame_;
    CMyPropertySheet* sheet_ = nullptr;
    std::unique_ptr<JobRunner> worker_;
    std::unique_ptr<CalStatus> status_;
    std::unique_ptr<CWioConnection> connection_;
    std::unique_ptr<QtValueDialogs> dialogs_;
    std::unique_ptr<CalibrationLog> log_;
    std::unique_ptr<CAiCalModel> ai_;
    std::unique_ptr<CAoCalModel> ao_;
    std::unique_ptr<CRtdCalModel> rtd_;
    std::unique_ptr<CMbTestModel> mb_;
    std::unique_ptr<HelpWindow> help_;
    std::unique_ptr<CCalibrationRecordDlg> recordDlg_;
    std::optional<std::filesystem::path> certificate_;
    size_t certified_ = 0;  // calibrations of this run in the last certificate
    bool developmentMode_ = false;
    bool exited_ = false;
};

}  // namespace kestrune::iocal
