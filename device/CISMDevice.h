#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/DeviceRecord.h"
#include "device/RadioScanCommands.h"
#include "device/UserInterface.h"
#include "link/Profile.h"
#include "link/ResultCodes.h"
#include "link/maintport/MSP_Protocol.h"
#include "link/transport/Clock.h"

namespace kestrune {

// What the device model needs from the program around it.
struct DeviceServices {
    Clock& clock;
    Profile& profile;
    StatusLine& status;
    MessageBoxes& messages;
    // How port names are opened; empty for the transport factory.
    TransportOpener opener = {};
};

// How long after its answer a device may still be switching its line (rate or pass-through).
inline constexpr uint32_t kSwitchSettleMs = 100;

// The utility's picture of the one device attached to the maintenance port and the only way
// the pages talk to it. It owns the maintenance-port link, caches per product family what it
// read or is to write (DeviceRecord), and offers the device's command set, access to the
// radio's EEPROM and command mode, and the I/O client's settings. Result codes as in
// link/ResultCodes.h; the operations show no messages except where noted.
class CISMDevice : public DeviceRecord, public RadioScanCommands {
public:
    // Loads the port settings from the profile (section "Settings", keys "CommSettings" and
    // "Port") into the port without opening it.
    explicit CISMDevice(const DeviceServices& services);
    virtual ~CISMDevice();
    CISMDevice(const CISMDevice&) = delete;
    CISMDevice& operator=(const CISMDevice&) = delete;

    MSP_Comm& GetPort() { return port_; }
    Clock& GetClock() { return services_.clock; }
    MessageBoxes& Messages() { return services_.messages; }
    StatusLine& Status() { return services_.status; }
    Profile& GetProfile() { return services_.profile; }
    const TransportOpener& Opener() const { return services_.opener; }
    // True when the stored "CommSettings" could not open any port (a rate of 0, 9 data bits):
    // the port was given 8N1 at the first rate instead, and the connection manager stores
    // working settings once the device is found.
    bool StoredSettingsUnusable() const { return storedSettingsUnusable_; }
    void StoredSettingsRepaired() { storedSettingsUnusable_ = false; }

    // While held, a status read does not put "Connected on ..." on the status line: the
    // connection search shows that it is still reading the device it found.
    void HoldConnectedLine(bool hold) { connectedLineHeld_ = hold; }

    // --- the link kept alive at the right rate ---
    // Purge, then ping; 0 or 2.
    int Ping(int tries);
    // Reopens the port at rate, 8N1, and pings; 0 (maintBaudCode follows) or 2.
    int TryBaudRate(int rate);
    // The rate a device answers at, the current one first; -1 when none does.
    int SearchBaudRate();
    // One framed exchange after waking the device and, when it stays silent, searching its
    // rate. payload null sends the request buffer; reply may be null.
    int Command(uint8_t code, int length, const uint8_t* payload, uint8_t* reply);
    // True when the last Command failed because no device answered a ping at any rate.
    bool NotFoundAtAnyRate() const { return failedRequest_ && failedRequest_->noDeviceAtAnyRate; }
    // How many times pass-through was asked for (command 0x09, answered or not): a program
    // that asked for it ends it with a break before it lets go of the port.
    unsigned PassThroughRequests() const { return passThroughRequests_; }

    // --- device command set ---
    int ReadStatus();
    int WaitRadioReady(uint32_t ms);
    int ReadRoutingSwitch();
    int WriteRoutingSwitch();
    // route: 1 the radio, 0 the device side (a routing-matrix code on family 1).
    int StartPassThrough(int overrideTimeout, int baudCode, int third, int route);
    // Ends a pass-through with a break of breakMs on the live line: when the line has gone away
    // (a network port dropped, an adapter pulled), the port is opened again, for up to
    // kReconnectWaitMs, and the break sent once it is back. False when no break reached a line.
    bool EndPassThrough(int breakMs);
    // After StartPassThrough failed: the device may have taken the command and only its answer
    // been lost. A pass-through that may have started (shortly after the answer left) is ended
    // with a 500 ms break, or the next commands would reach the far side. Runs after a cancel.
    void EndUnconfirmedPassThrough();
    static constexpr uint32_t kReconnectWaitMs = 10000;
    static constexpr uint32_t kReconnectPauseMs = 250;
    int ReadDevicePortType();
    int WriteDevicePortType();
    int SetMaintBaud(int code);
    int ReadProduct();
    int ReadPartNumber();
    int ReadRevision();
    int ReadBatteryThresholds();
    int WriteBatteryThresholds();
    int ReadIoClientSettings();
    int WriteIoClientSettings();
    int WriteIoClientOption(uint8_t value);
    int ReadDeviceInfo();
    int WriteDeviceConfig();
    int VerifySameDevice(bool keepEdits);

    // --- radio EEPROM through the device ---
    int ReadRadioImage();
    int WriteRadioImage();
    int CompareRadioImage();
    int WriteRadioParityMode();
    int WriteRadioBaudRate();

    // --- radio command mode (the device passes the line through to the radio) ---
    // Shows its own messages; on every failure the image, routing and rate are put back.
    int EnterRadioCommandMode(int networkId);
    int ExitRadioCommandMode();
    // 0 when n bytes beginning with 0xCC arrived within about 200 ms, else 2.
    int ReadRadioEcho(uint8_t* buffer, size_t n);
    int RadioStatusRequest(uint8_t& status) override;
    int RadioBeginScan() override;
    int RadioChangeChannel(int channel, bool alternate) override;
    int RadioReadRssi(uint8_t& strength) override;

    // What the last framed request that failed asked for and why (no ping at any rate, no
    // reply even on a second try, a refusal); cleared by a request that succeeds. Messages use
    // it to say what did not answer.
    struct FailedRequest {
        uint8_t code = 0;
        int result = kResultOk;
        bool noDeviceAtAnyRate = false;  // no ping was answered at any rate
    };
    const std::optional<FailedRequest>& LastFailedRequest() const { return failedRequest_; }
    // "No answer from the device to its request for <what> (0xNN)." for the last failed
    // request, naming the I/O client for its settings; empty when none failed.
    std::string FailedRequestText() const;
    // What a request code asks the device for ("status", "I/O client settings", ...).
    static const char* RequestName(uint8_t code);

    // Texts of the messages the device model shows.
    static constexpr const char* kInvalidFamilyText =
        "Warning: Kestrune Device product family is not valid...Using Product Family = 1";
    static constexpr const char* kRestoreRoutingText =
        "Error restoring routing switch and snoop state";

private:
    // Command with no payload into the reply buffer; when the reply carries fewer than
    // minLength payload bytes it counts as unsound (1).
    int Query(uint8_t code, size_t minLength);
    // A text reply up to its first zero byte.
    int ReadText(uint8_t code, std::string& text);
    // The leading number of the revision text: the microcontroller firmware revision.
    int MicroRevision() const;
    int ReadOldIoClient(int microRevision);
    int WriteOldIoClientOptions();
    void RestoreAfterCommandModeFailure();
    // Runs a step that puts the device back; when it failed because the line went away (a
    // network port's connection dropped), runs it once more on the line opened again.
    int AgainOnLostLine(const std::function<int()>& step);
    // Puts the maintenance port back at code after a rate step that may or may not have taken
    // place (its answer lost after the device had switched): finds the device at the port's
    // present rate or at otherCode and sets code from there. False when it answers at neither.
    bool ReturnToMaintBaud(int code, int otherCode);
    int RadioCommand(const uint8_t* bytes, size_t count, uint8_t* reply, size_t replyLength);

    DeviceServices services_;
    MSP_Comm port_;
    bool storedSettingsUnusable_ = false;
    bool connectedLineHeld_ = false;
    std::optional<FailedRequest> failedRequest_;
    unsigned passThroughRequests_ = 0;
};

}  // namespace kestrune
