/*
 * Chains single-item device commands into the record's whole-device sequences: reading every item,
 * writing the configuration, and checking that the attached device is the one the record holds.
 * Each sequence stops at the first step whose code is not kResultOk and returns that code. The I/O
 * client family adds its settings read or write after the common steps.
 */
#include "device/CISMDevice.h"

namespace kestrune {

int CISMDevice::ReadDeviceInfo() {
    using Step = int (CISMDevice::*)();
    // The steps run in this order; a failure ends the read with its code and leaves the values of
    // earlier steps in the record.
    static constexpr Step kSteps[] = {
        &CISMDevice::ReadStatus,
        &CISMDevice::ReadRoutingSwitch,
        &CISMDevice::ReadProduct,
        &CISMDevice::ReadPartNumber,
        &CISMDevice::ReadRevision,
        &CISMDevice::ReadDevicePortType,
        &CISMDevice::ReadBatteryThresholds,
    };
    for (Step step : kSteps) {
        const int result = (this->*step)();
        if (result != kResultOk)
            return result;
    }
    if (GetFamilyIndex() == kIoClientFamily)
        return ReadIoClientSettings();
    return kResultOk;
}

int CISMDevice::WriteDeviceConfig() {
    int result = SetMaintBaud(GetMaintBaudCode());
    if (result != kResultOk)
        return result;
    // Only family 0 has its device port type written.
    if (GetFamilyIndex() == 0) {
        result = WriteDevicePortType();
        if (result != kResultOk)
            return result;
    }
    result = WriteBatteryThresholds();
    if (result != kResultOk)
        return result;
    if (GetFamilyIndex() == kIoClientFamily) {
        // Settings the I/O client refused are reported, and nothing further runs on them.
        result = WriteIoClientSettings();
        if (result != kResultOk)
            return result;
    }
    // Positions 4 and 5 are not written as a switch setting. The position and snoop are saved, and
    // a pass-through is started with timeout 50 at the Modbus baud code; position 5 passes 1 as
    // the last argument, position 4 passes 0.
    const int position = GetRoutingSwitch();
    if (position == 4 || position == 5) {
        Saved().routingSwitch = position;
        Saved().snoop = static_cast<uint8_t>(GetSnoop());
        return StartPassThrough(50, GetModbusBaudCode(), 1, position == 5 ? 1 : 0);
    }
    return WriteRoutingSwitch();
}

namespace {

bool SameIdentity(const SFamilySlot& a, const SFamilySlot& b) {
    return a.routingSwitch == b.routingSwitch && a.snoop == b.snoop && a.product == b.product &&
           a.partNumber == b.partNumber && a.revision == b.revision &&
           a.devicePortType == b.devicePortType;
}

bool SameIoSettings(const SFamilySlot& a, const SFamilySlot& b) {
    return a.modbusBaudCode == b.modbusBaudCode && a.modbusDataBits == b.modbusDataBits &&
           a.modbusParity == b.modbusParity && a.modbusMode == b.modbusMode &&
           a.modbusStopBits == b.modbusStopBits && a.modbusAddress == b.modbusAddress &&
           a.hostTimeout == b.hostTimeout && a.factoryUnits == b.factoryUnits;
}

void CopyIoSettings(SFamilySlot& to, const SFamilySlot& from) {
    to.modbusBaudCode = from.modbusBaudCode;
    to.modbusDataBits = from.modbusDataBits;
    to.modbusParity = from.modbusParity;
    to.modbusMode = from.modbusMode;
    to.modbusStopBits = from.modbusStopBits;
    to.modbusAddress = from.modbusAddress;
    to.hostTimeout = from.hostTimeout;
    to.factoryUnits = from.factoryUnits;
}

}  // namespace

int CISMDevice::VerifySameDevice(bool keepEdits) {
    int result = ReadStatus();
    if (result != kResultOk)
        return result;
    const int family = GetFamilyIndex();
    // The slot is copied before the read overwrites it; the copy is both the comparison base and
    // what is restored on any failure.
    const SFamilySlot copy = Slot();

    result = ReadDeviceInfo();
    // The fresh values land in the slot of the family the device reports now.
    SFamilySlot& fresh = Slot();
    if (result == kResultOk) {
        // A different family, or any change in switch, snoop, product, part number, revision or
        // port type, counts as another device. The battery thresholds count only when edits are
        // not kept.
        if (GetFamilyIndex() != family || !SameIdentity(fresh, copy))
            result = kResultNotSameDevice;
        else if (keepEdits) {
            fresh.batterySleep = copy.batterySleep;
            fresh.batteryWake = copy.batteryWake;
        } else if (fresh.batterySleep != copy.batterySleep ||
                   fresh.batteryWake != copy.batteryWake) {
            result = kResultNotSameDevice;
        }
    }
    if (result != kResultOk) {
        // Nothing of the other device, or of a half-finished read, stays in the record.
        SetFamilyIndex(family);
        Slot() = copy;
        return result;
    }
    if (family != kIoClientFamily)
        return kResultOk;
    // With keepEdits the record's Modbus settings are put back over the ones just read, so edited
    // values survive the check.
    if (keepEdits) {
        CopyIoSettings(fresh, copy);
        return kResultOk;
    }
    return SameIoSettings(fresh, copy) ? kResultOk : kResultNotSameDevice;
}

}  // namespace kestrune
