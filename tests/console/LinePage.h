#pragma once

#include "console/OverrideJob.h"
#include "link/maintport/MSP_Protocol.h"

namespace kestrune::test {

// The PC Port tab as the override sees it, on the job's thread: its "Open port" opens the line
// at the tab's settings.
class LinePage final : public OverridePage {
public:
    LinePage(MSP_Comm& port, int baudIndex) : port_(port), baudIndex_(baudIndex) {}
    void SaveLogSettings() override {}
    void EnterBackgroundLogMode() override {}
    void RestoreLogSettings() override {}
    int BaudIndex() override { return baudIndex_; }
    void SetBaudIndex(int index) override { baudIndex_ = index; }
    bool OpenPort() override {
        port_.SetBaudRate(kBaudRates[baudIndex_]);
        port_.Close();
        return port_.Open(false) == 0;
    }
    static constexpr int kBaudRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

private:
    MSP_Comm& port_;
    int baudIndex_;
};

}  // namespace kestrune::test
