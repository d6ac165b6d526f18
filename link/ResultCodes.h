#pragma once

namespace kestrune {

// Result codes of device operations, shared by the link and the device model.
enum ResultCode : int {
    kResultOk = 0,
    kResultUnsound = 1,         // unsound reply or invalid radio data
    kResultExchangeFailed = 2,  // the exchange could not be made
    kResultNotSameDevice = 3,
    kResultRadioDiffers = 4,
    kResultNoReply = 6,
    kResultRefusedA0 = 7,     // refused (0xA0) or I/O settings refused
    kResultIncompatible = 8,  // firmware combination not compatible
    kResultRefused70 = 9,     // refused (0x70)
    kResultNoPing = 99,       // no answer to the ping, or the port is closed
    kResultNoBaudRate = -1,   // no baud rate found, or radio still busy
};

// A short text for people: "no answer to the ping or port closed".
const char* ResultCodeText(int code);

}  // namespace kestrune
