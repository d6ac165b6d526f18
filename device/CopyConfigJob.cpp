/*
 * Runs Copy Config. It reads the device's status, checks the device's family against the one the
 * System Config page shows, then runs the chosen page writes in order. Both pages' status lines
 * show each step and are blanked after it.
 */
#include "device/CopyConfigJob.h"

namespace kestrune {

namespace {

void SetBoth(SystemConfigHooks& system, RadioConfigHooks& radio, const std::string& text) {
    system.SetStatusText(text);
    radio.SetStatusText(text);
}

}  // namespace

int CopyConfig(CISMDevice& device, SystemConfigHooks& system, RadioConfigHooks& radio,
               CopyConfigChoice choice, MessageBoxes& messages) {
    SetBoth(system, radio, kCopyConfigProgressText);
    if (device.ReadStatus() != kResultOk) {
        SetBoth(system, radio, "");
        messages.Tell(kNotRespondingText);
        return kResultExchangeFailed;
    }
    // On a mismatch nothing is written, and the record takes back the family the page shows before
    // the message appears.
    const int pageFamily = system.ShownFamilyIndex();
    if (pageFamily != device.GetFamilyIndex()) {
        SetBoth(system, radio, "");
        device.SetFamilyIndex(pageFamily);
        messages.Tell(kFamilyMismatchText);
        return kResultNotSameDevice;
    }
    int result = kResultOk;
    if (choice == CopyConfigChoice::SystemConfig || choice == CopyConfigChoice::BothConfigs) {
        SetBoth(system, radio, kWriteDeviceProgressText);
        result = system.WriteDevice();
        SetBoth(system, radio, "");
    }
    if (choice == CopyConfigChoice::RadioConfig || choice == CopyConfigChoice::BothConfigs) {
        SetBoth(system, radio, kWriteRadioProgressText);
        const bool written = radio.WriteEditsToRadio();
        SetBoth(system, radio, "");
        // A radio failure becomes 2 only when the system write succeeded, so with BothConfigs a
        // failing system write keeps its own code.
        if (!written && result == kResultOk)
            result = kResultExchangeFailed;
    }
    return result;
}

}  // namespace kestrune
