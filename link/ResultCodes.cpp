/*
 * Maps each ResultCode value to a fixed, short text for display. Any other int falls through to
 * "unknown result", including 5, which no enumerator uses. The strings are literals, so callers
 * may keep the returned pointer.
 */
#include "link/ResultCodes.h"

namespace kestrune {

const char* ResultCodeText(int code) {
    switch (code) {
        case kResultOk:
            return "success";
        case kResultUnsound:
            return "unsound reply";
        case kResultExchangeFailed:
            return "exchange failed";
        case kResultNotSameDevice:
            return "not the same device";
        case kResultRadioDiffers:
            return "radio content differs";
        case kResultNoReply:
            return "no reply";
        case kResultRefusedA0:
            return "refused by the device (0xA0)";
        case kResultIncompatible:
            return "firmware combination not compatible";
        case kResultRefused70:
            return "refused by the device (0x70)";
        case kResultNoPing:
            return "no answer to the ping or port closed";
        case kResultNoBaudRate:
            return "no baud rate found or radio still busy";
        default:
            return "unknown result";
    }
}

}  // namespace kestrune
