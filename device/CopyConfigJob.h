#pragma once

#include "device/CISMDevice.h"
#include "device/PageHooks.h"
#include "device/UserInterface.h"

namespace kestrune {

// What Copy Config writes: the list's choices in their order.
enum class CopyConfigChoice : int { SystemConfig = 0, RadioConfig = 1, BothConfigs = 2 };

inline constexpr const char* kCopyConfigProgressText = "Copy Config in progress...";
inline constexpr const char* kWriteDeviceProgressText = "Write Kestrune Device in progress....";
inline constexpr const char* kWriteRadioProgressText = "Write Radio in progress...";
inline constexpr const char* kNotRespondingText = "The Kestrune Device Is Not Responding";
inline constexpr const char* kFamilyMismatchText =
    "----- Product Family Mismatch -----\n\n"
    "Please READ the Kestrune device first or\n"
    "connect to the appropriate Kestrune device.";

// Copies the configuration the pages hold to the attached device: checks that the device
// answers (its status) and is of the family the System Config page shows, then has the System
// Config page write the device and/or the Radio Config page write the radio, as chosen. Both
// pages' status lines follow the steps. The pages report their own write failures.
//
// 0 when everything chosen was written; 2 when the device did not answer; 3 when its family
// differs from the page's (nothing is written, and the device record takes the page's family
// back); otherwise the first failing write's code (the radio's as 2).
int CopyConfig(CISMDevice& device, SystemConfigHooks& system, RadioConfigHooks& radio,
               CopyConfigChoice choice, MessageBoxes& messages);

}  // namespace kestrune
