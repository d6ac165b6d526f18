#include "device/BaudCodes.h"
#include "device/CISMDevice.h"

namespace kestrune {

namespace {

constexpr uint8_t kEcho = 0xCC;
constexpr int kToRadio = 1;
constexpr int kRadioBaudCode = 3;  // the radio's command mode runs at 9600
constexpr const char* kRestoreRadioText = "Error restoring radio values";
constexpr const char* kRestoreBaudText = "Error restoring maint port baud rate";

}  // namespace

int CISMDevice::EnterRadioCommandMode(int networkId) {
    MessageBoxes& messages = Messages();
    int result = ReadDeviceInfo();
    if (result != kResultOk) {
        messages.Tell("Error reading the Kestrune Device");
        return result;
    }
    result = ReadRadioImage();
    if (result == kResultUnsound) {
        messages.Tell("WARNING:  Invalid Data Was Read From The Radio");
        return result;
    }
    if (result != kResultOk) {
        messages.Tell("Error reading the radio");
        return result;
    }

    SSavedState& saved = Saved();
    saved.maintBaudCode = GetMaintBaudCode();
    saved.routingSwitch = GetRoutingSwitch();
    saved.snoop = static_cast<uint8_t>(GetSnoop());
    saved.radioImage = RadioImageBytes();

    SetRoutingSwitch(1);
    SetSnoop(0);
    if (WriteRoutingSwitch() != kResultOk) {
        messages.Tell("Error changing routing switch and snoop state");
        // The device may have switched and only its answer been lost: switch it back.
        SetRoutingSwitch(saved.routingSwitch);
        SetSnoop(saved.snoop);
        if (WriteRoutingSwitch() != kResultOk)
            messages.Tell(kRestoreRoutingText);
        return kResultExchangeFailed;
    }

    Image()[radio_offset::kMode] = 2;
    if (WriteRadioImage() != kResultOk) {
        RestoreAfterCommandModeFailure();
        return kResultExchangeFailed;
    }

    GetClock().SleepMs(1);
    if (networkId >= 0 && networkId <= 255)
        Image()[radio_offset::kNetworkId] = static_cast<uint8_t>(networkId);
    Image()[radio_offset::kMode] = 0xFF;
    Image()[radio_offset::kBaud] = 0xE8;  // 9600 baud
    if (WriteRadioImage() != kResultOk) {
        RestoreAfterCommandModeFailure();
        return kResultExchangeFailed;
    }

    SetMaintBaudCode(kRadioBaudCode);
    if (SetMaintBaud(kRadioBaudCode) != kResultOk) {
        messages.Tell("Error setting maintenance port baud rate to match radio");
        // The step's answer may have been lost after the device had switched: find it at
        // either rate and put it back at its own.
        SetMaintBaudCode(saved.maintBaudCode);
        if (!ReturnToMaintBaud(saved.maintBaudCode, kRadioBaudCode))
            messages.Tell(kRestoreBaudText);
        RestoreAfterCommandModeFailure();
        return kResultExchangeFailed;
    }

    if (StartPassThrough(50, kRadioBaudCode, 1, kToRadio) != kResultOk) {
        // A pass-through that may have started is ended first, or the restoring commands
        // would go to the radio.
        EndUnconfirmedPassThrough();
        MSP_Protocol::RestoreScope restoring(GetPort());
        RestoreAfterCommandModeFailure();
        SetMaintBaudCode(saved.maintBaudCode);
        if (!ReturnToMaintBaud(saved.maintBaudCode, kRadioBaudCode))
            messages.Tell(kRestoreBaudText);
        return kResultExchangeFailed;
    }

    static constexpr uint8_t kEnter[6] = {0x41, 0x54, 0x2B, 0x2B, 0x2B, 0x0D};  // AT+++ CR
    uint8_t echo[4];
    GetPort().Write(kEnter, sizeof kEnter);
    if (ReadRadioEcho(echo, sizeof echo) != kResultOk) {
        ExitRadioCommandMode();
        return kResultExchangeFailed;
    }
    return kResultOk;
}

void CISMDevice::RestoreAfterCommandModeFailure() {
    // Putting the radio back goes on when the sequence that changed it was cancelled.
    MSP_Protocol::RestoreScope restoring(GetPort());
    const SSavedState& saved = Saved();
    SetRadioImage(saved.radioImage);
    if (WriteRadioImage() != kResultOk)
        Messages().Tell(kRestoreRadioText);
    SetRoutingSwitch(saved.routingSwitch);
    SetSnoop(saved.snoop);
    if (WriteRoutingSwitch() != kResultOk)
        Messages().Tell(kRestoreRoutingText);
}

bool CISMDevice::ReturnToMaintBaud(int code, int otherCode) {
    MSP_Protocol::RestoreScope restoring(GetPort());
    // A device that took the rate step switches shortly after its answer: ask only after that.
    GetClock().SleepMs(kSwitchSettleMs);
    const int current = BaudRateToCode(GetPort().GetBaudRate());
    for (int at : {current, current == code ? otherCode : code}) {
        if (at != current) {
            GetPort().SetBaudRate(BaudCodeToRate(at));
            GetPort().Close();
            if (GetPort().Open(false) != 0)
                return false;
        }
        if (GetPort().Ping(3) != kResultOk)
            continue;
        if (SetMaintBaud(code) != kResultOk)
            return false;
        SetMaintBaudCode(code);
        return true;
    }
    // Silent at both: leave the port at the rate the device should have.
    GetPort().SetBaudRate(BaudCodeToRate(code));
    GetPort().Close();
    GetPort().Open(false);
    return false;
}

bool CISMDevice::EndPassThrough(int breakMs) {
    MSP_Comm& port = GetPort();
    if (port.SendBreak(breakMs))
        return true;
    if (!port.LineLost())
        return false;  // no port open: there is no line to send it on
    // The break went nowhere: the device is still passing the line through. Wait for the line
    // to come back and send it there, or the restoring steps after it would reach the radio.
    const uint32_t start = GetClock().TickMs();
    while (!port.IsCancelled()) {
        port.Close();
        if (port.Open(false) == 0 && port.SendBreak(breakMs))
            return true;
        if (GetClock().TickMs() - start >= kReconnectWaitMs)
            break;
        GetClock().SleepMs(kReconnectPauseMs);
    }
    return false;
}

int CISMDevice::AgainOnLostLine(const std::function<int()>& step) {
    const int result = step();
    if (result == kResultOk || !GetPort().LineLost())
        return result;
    GetPort().Close();
    if (GetPort().Open(false) != 0)
        return result;
    return step();
}

void CISMDevice::EndUnconfirmedPassThrough() {
    MSP_Protocol::RestoreScope restoring(GetPort());
    // A pass-through starts shortly after the device's answer: the break comes after that.
    GetClock().SleepMs(kSwitchSettleMs);
    EndPassThrough(500);
    GetClock().SleepMs(125);
}

int CISMDevice::ExitRadioCommandMode() {
    // Every step here puts something back: it goes on after the search was cancelled.
    MSP_Protocol::RestoreScope restoring(GetPort());
    // The break ends the device's pass-through.
    EndPassThrough(500);
    GetClock().SleepMs(125);

    const SSavedState& saved = Saved();
    SetRadioImage(saved.radioImage);
    int result = AgainOnLostLine([this] { return WriteRadioImage(); });
    if (result == kResultUnsound)
        Messages().Tell("The radio configuration data is not valid.");
    else if (result != kResultOk)
        Messages().Tell(kRestoreRadioText);

    SetRoutingSwitch(saved.routingSwitch);
    SetSnoop(saved.snoop);
    if (AgainOnLostLine([this] { return WriteRoutingSwitch(); }) != kResultOk) {
        Messages().Tell(kRestoreRoutingText);
        result = kResultExchangeFailed;
    }

    SetMaintBaudCode(saved.maintBaudCode);
    if (AgainOnLostLine([this, &saved] { return SetMaintBaud(saved.maintBaudCode); }) !=
        kResultOk) {
        Messages().Tell(kRestoreBaudText);
        return kResultExchangeFailed;
    }
    return result;
}

int CISMDevice::ReadRadioEcho(uint8_t* buffer, size_t n) {
    size_t count = 0;
    for (int round = 0; round < 200 && count < n; ++round) {
        GetClock().SleepMs(1);
        size_t got = 0;
        GetPort().Read(buffer + count, 1, got);
        if (got == 1) {
            ++count;
            if (buffer[0] != kEcho)
                count = 0;  // wait for the echo to start
        }
    }
    return count == n ? kResultOk : kResultExchangeFailed;
}

int CISMDevice::RadioCommand(const uint8_t* bytes, size_t count, uint8_t* reply,
                             size_t replyLength) {
    if (GetPort().Write(bytes, count) != 1)
        return kResultExchangeFailed;
    return ReadRadioEcho(reply, replyLength);
}

int CISMDevice::RadioStatusRequest(uint8_t& status) {
    static constexpr uint8_t kRequest[3] = {kEcho, 0x00, 0x00};
    uint8_t reply[3];
    if (RadioCommand(kRequest, sizeof kRequest, reply, sizeof reply) != kResultOk)
        return kResultExchangeFailed;
    status = reply[2];
    return kResultOk;
}

int CISMDevice::RadioBeginScan() {
    static constexpr uint8_t kRequest[3] = {kEcho, 0x03, 0x01};
    uint8_t reply[3];
    return RadioCommand(kRequest, sizeof kRequest, reply, sizeof reply);
}

int CISMDevice::RadioChangeChannel(int channel, bool alternate) {
    const uint8_t request[3] = {kEcho, static_cast<uint8_t>(alternate ? 0x02 : 0x01),
                                static_cast<uint8_t>(channel)};
    uint8_t reply[2];
    return RadioCommand(request, sizeof request, reply, sizeof reply);
}

int CISMDevice::RadioReadRssi(uint8_t& strength) {
    static constexpr uint8_t kRequest[2] = {kEcho, 0x22};
    uint8_t reply[2];
    if (RadioCommand(kRequest, sizeof kRequest, reply, sizeof reply) != kResultOk)
        return kResultExchangeFailed;
    strength = reply[1];
    return kResultOk;
}

}  // namespace kestrune
