/*
 * Holds one family page's editable values and moves them between the page and a DeviceRecord.
 * ShowValues fills the fields from a record, StoreValues writes them back, and Problems lists
 * whatever a write must not send. IsEdited compares the page with a fresh page built from the
 * record. The Choose* and Step* methods keep the Modbus format and the battery thresholds
 * consistent as the user edits. SaveDeviceValues keeps a snapshot that RestoreDeviceValues puts
 * back into a record. Battery voltages are held as tenths of a volt, and typed text reaches them
 * through ParseVolts.
 */
#include "sysconfig/SystemConfigModel.h"

#include <cstdio>
#include <utility>

namespace kestrune {

namespace {

// Inclusive at both ends: InRange(255, 0, 255) is true.
bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// A list selection for a two-item list: anything else shows no selection.
int TwoItemSelection(int value) {
    // A stored 2 becomes -1 (no selection), which Problems then reports because -1 lies outside 0
    // to 1.
    return value == 0 || value == 1 ? value : -1;
}

}  // namespace

// An index outside 0 to 3 builds a family 0 page.
SystemConfigModel::SystemConfigModel(int familyIndex)
    : familyIndex_(familyIndex >= 0 && familyIndex <= 3 ? familyIndex : 0) {
    address.SetRange(0, 255);
}

// Pads to four characters: 105 tenths gives "10.5" and 5 gives " 0.5".
std::string SystemConfigModel::VoltsText(int tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%4.1f", tenths / 10.0);
    return text;
}

// Clears the typed battery texts so an unparsed entry from before does not outlive a re-show.
// Pages that are not the I/O client leave their Modbus fields untouched.
void SystemConfigModel::ShowValues(const DeviceRecord& record) {
    routing = record.GetRoutingSwitch();
    portType = record.GetDevicePortType();
    maintBaud = record.GetMaintBaudCode();
    snoop = record.GetSnoop();
    product = record.GetProduct();
    partNumber = record.GetPartNumber();
    revision = record.GetRevision();
    sleepTenths = record.GetBatterySleep();
    wakeTenths = record.GetBatteryWake();
    sleepTyped_ = wakeTyped_ = {};
    if (!IsIoClient())
        return;
    address.SetValue(record.GetModbusAddress());
    hostTimeout.SetValue(record.GetHostTimeout());
    modbusMode = record.GetModbusMode();
    modbusBaud = record.GetModbusBaudCode();
    dataBits = TwoItemSelection(record.GetModbusDataBits());
    parity = record.GetModbusParity();
    stopBits = TwoItemSelection(record.GetModbusStopBits());
    units = record.GetFactoryUnits();
    extendedIo = record.HasExtendedIo();
    ioBootLoader = record.IsIoBootLoaderRunning();
    // Set under the same record condition that Problems rejects for any format other than 8 data
    // bits, no parity and one stop bit.
    eightNoneOneOnly = !ioBootLoader && !record.IoClientTakesFullRecord();
    ioLabel = record.GetIoLabel();
    ioRevision = record.GetIoRevision();
    eepromWrites = record.GetEepromWriteCount();
}

// On the I/O client page, the page's own maintBaud is overwritten with modbusBaud before it is
// stored. Snoop is stored as 1 only for 1, and every other value is stored as 0. Battery values
// are stored only when the family has a battery.
void SystemConfigModel::StoreValues(DeviceRecord& record) {
    if (IsIoClient() && modbusBaud != maintBaud)
        maintBaud = modbusBaud;  // the maintenance port runs at the Modbus rate
    record.SetRoutingSwitch(routing);
    record.SetDevicePortType(portType);
    record.SetMaintBaudCode(maintBaud);
    record.SetSnoop(snoop == 1 ? 1 : 0);
    if (Traits().hasBattery) {
        record.SetBatterySleep(sleepTenths);
        record.SetBatteryWake(wakeTenths);
    }
    if (!IsIoClient())
        return;
    record.SetModbusAddress(address.GetValue());
    record.SetHostTimeout(hostTimeout.GetValue());
    record.SetModbusMode(modbusMode);
    record.SetModbusBaudCode(modbusBaud);
    record.SetModbusDataBits(dataBits);
    record.SetModbusParity(parity);
    record.SetModbusStopBits(stopBits);
    record.SetFactoryUnits(units);
}

// An empty list means the page may be written. The record is read only for the I/O firmware check
// at the end.
std::vector<std::string> SystemConfigModel::Problems(const DeviceRecord& record) const {
    std::vector<std::string> problems;
    // The value must index the list: parity 3 against three items adds "Parity has no valid
    // selection (3)".
    auto choice = [&problems](const char* name, int value, const std::vector<const char*>& items) {
        if (!InRange(value, 0, static_cast<int>(items.size()) - 1))
            problems.push_back(std::string(name) + " has no valid selection (" +
                               std::to_string(value) + ")");
    };
    // Values the device cannot take are never written, on any family: a routing code outside
    // the family's list, a maintenance rate outside the eight codes, on family 1 a port type
    // other than RS232 or RS422.
    choice("Routing Matrix", routing, Traits().routingItems);
    choice("Maint Port Baud Rate", maintBaud, BaudItems());
    if (familyIndex_ == 0 && !InRange(portType, 0, 1))
        problems.push_back("Device Port Interface must be RS232 or RS422");
    if (Traits().hasBattery) {
        // A typed text that failed to parse is reported by its text, while the tenths still hold
        // the last value that parsed.
        for (auto [name, typed] :
             {std::pair{"Battery Sleep", &sleepTyped_}, std::pair{"Battery Wake", &wakeTyped_}}) {
            if (typed->invalid)
                problems.push_back(std::string(name) + " \"" + typed->text +
                                   "\" is not a voltage: type volts with at most one decimal, "
                                   "such as 10.5");
        }
        for (auto [name, tenths] :
             {std::pair{"Battery Sleep", sleepTenths}, std::pair{"Battery Wake", wakeTenths}}) {
            if (tenths > kMaxThresholdTenths)
                problems.push_back(std::string(name) + " " + VoltsText(tenths) +
                                   " V is above the device's 25.5 V");
        }
        // Sleep 105 with wake 100 is reported, and so is a sleep of 0.
        if (sleepTenths <= 0 || sleepTenths >= wakeTenths)
            problems.push_back("Battery Sleep (" + VoltsText(sleepTenths) +
                               " V) must be above 0 V and below Battery Wake (" +
                               VoltsText(wakeTenths) + " V)");
    }
    if (!IsIoClient())
        return problems;
    if (address.IsInvalid())
        problems.push_back("Address " + address.Text() + " is not in 0 - 255");
    if (hostTimeout.IsInvalid())
        problems.push_back("Host Timeout " + hostTimeout.Text() + " is not in 0 - 65535");
    choice("Modbus Mode", modbusMode, {"ASCII", "FSRTU"});
    choice("Modbus Baud Rate", modbusBaud, BaudItems());
    choice("Data Bits", dataBits, {"7", "8"});
    choice("Parity", parity, {"None", "Even", "Odd"});
    choice("Stop Bits", stopBits, {"1", "2"});
    choice("Factory Units", units, {"Metric", "English"});
    // Firmware before revision 6 is sent 8 data bits, no parity, one stop bit whatever the page
    // holds: any other format would not be what the device runs.
    if (!record.IsIoBootLoaderRunning() && !record.IoClientTakesFullRecord() &&
        (dataBits != 1 || parity != 0 || stopBits != 0))
        problems.push_back("The I/O client's firmware (revision " +
                           std::to_string(record.GetIoRevisionNumber()) +
                           ") runs 8 data bits, no parity and one stop bit only");
    return problems;
}

// Works on copies, so neither this page (whose maintBaud StoreValues may change) nor the record is
// altered. The result is the record that a write of this page would produce.
DeviceRecord SystemConfigModel::Applied(const DeviceRecord& record) const {
    DeviceRecord after = record;
    SystemConfigModel page = *this;
    page.StoreValues(after);
    return after;
}

// Returns true when the page is invalid. The boot-loader warning appears whether or not the page
// is valid, but only on the I/O client page and only when messages is given.
bool SystemConfigModel::Validate(const DeviceRecord& record, MessageBoxes* messages) const {
    const bool invalid = !Problems(record).empty();
    if (IsIoClient() && messages && ioBootLoader)
        messages->Show(kBootLoaderWarning, messages->Caption(), MessageBoxes::Buttons::Ok,
                       MessageBoxes::Icon::Warning);
    return invalid;
}

// The snapshot leaves out the host timeout, factory units and the battery thresholds.
void SystemConfigModel::SaveDeviceValues(const DeviceRecord& record) {
    saved_.routingSwitch = record.GetRoutingSwitch();
    saved_.devicePortType = record.GetDevicePortType();
    saved_.maintBaudCode = record.GetMaintBaudCode();
    saved_.snoop = record.GetSnoop();
    saved_.modbusBaudCode = record.GetModbusBaudCode();
    saved_.modbusDataBits = record.GetModbusDataBits();
    saved_.modbusParity = record.GetModbusParity();
    saved_.modbusMode = record.GetModbusMode();
    saved_.modbusStopBits = record.GetModbusStopBits();
    saved_.modbusAddress = record.GetModbusAddress();
}

// Pages other than the I/O client put back only the first four values, even though the Modbus
// values were saved.
void SystemConfigModel::RestoreDeviceValues(DeviceRecord& record) const {
    record.SetRoutingSwitch(saved_.routingSwitch);
    record.SetDevicePortType(saved_.devicePortType);
    record.SetMaintBaudCode(saved_.maintBaudCode);
    record.SetSnoop(saved_.snoop);
    if (!IsIoClient())
        return;
    record.SetModbusBaudCode(saved_.modbusBaudCode);
    record.SetModbusDataBits(saved_.modbusDataBits);
    record.SetModbusParity(saved_.modbusParity);
    record.SetModbusMode(saved_.modbusMode);
    record.SetModbusStopBits(saved_.modbusStopBits);
    record.SetModbusAddress(saved_.modbusAddress);
}

// Validity flags are compared as well, so equal numbers still differ when only one side's text is
// invalid. Typed battery texts are not compared.
bool SystemConfigModel::SameAs(const SystemConfigModel& o) const {
    bool same = routing == o.routing && portType == o.portType && maintBaud == o.maintBaud &&
                snoop == o.snoop;
    if (Traits().hasBattery)
        same = same && sleepTenths == o.sleepTenths && wakeTenths == o.wakeTenths;
    if (IsIoClient()) {
        same = same && address.GetValue() == o.address.GetValue() &&
               address.IsInvalid() == o.address.IsInvalid() &&
               hostTimeout.GetValue() == o.hostTimeout.GetValue() &&
               hostTimeout.IsInvalid() == o.hostTimeout.IsInvalid() && modbusMode == o.modbusMode &&
               modbusBaud == o.modbusBaud && dataBits == o.dataBits && parity == o.parity &&
               stopBits == o.stopBits && units == o.units;
    }
    return same;
}

// Builds a page of the same family from the record, so any field that SameAs compares counts as an
// edit.
bool SystemConfigModel::IsEdited(const DeviceRecord& record) const {
    SystemConfigModel device(familyIndex_);
    device.ShowValues(record);
    return !SameAs(device);
}

// Clamps rather than wraps: with 6 routing items, routing 5 stepped by +3 stays 5.
void SystemConfigModel::StepRouting(int step) {
    const int last = Traits().RoutingCount() - 1;
    int code = routing + step;
    if (code < 0)
        code = 0;
    if (code > last)
        code = last;
    routing = code;
}

// Accepts up to three whole digits and at most one decimal digit, with spaces around them. "10.5"
// gives 105, " 7 " gives 70, ".5" gives 5 and "10." gives 100. "12.34", "1234" and "." are
// rejected, and tenths is then left unchanged.
bool SystemConfigModel::ParseVolts(const std::string& text, int& tenths) {
    size_t i = 0;
    auto blank = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    blank();
    int whole = 0;
    int wholeDigits = 0;
    for (; digit() && wholeDigits < 3; ++i, ++wholeDigits)
        whole = whole * 10 + (text[i] - '0');
    int tenth = 0;
    int tenthDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digit()) {
            tenth = text[i++] - '0';
            tenthDigits = 1;
        }
    }
    blank();
    if (i != text.size() || wholeDigits + tenthDigits == 0 || digit())
        return false;
    tenths = whole * 10 + tenth;
    return true;
}

// An invalid text leaves tenths at its previous value; Problems then reports the entry through the
// invalid flag.
void SystemConfigModel::Type(Typed& typed, int& tenths, const std::string& text) {
    typed.active = true;
    typed.text = text;
    int value = 0;
    typed.invalid = !ParseVolts(text, value);
    if (!typed.invalid)
        tenths = value;
}

// A step is dropped, not clamped, when it would reach 0 or meet wake: sleep 99 with wake 100,
// stepped by +1, stays 99.
void SystemConfigModel::StepSleep(int step) {
    sleepTyped_ = {};
    const int value = sleepTenths + step;
    if (value > 0 && value < wakeTenths)
        sleepTenths = value;
}

void SystemConfigModel::StepWake(int step) {
    wakeTyped_ = {};
    const int value = wakeTenths + step;
    // Wake must stay above sleep and may not exceed kMaxWakeTenths, so the thresholds never cross.
    if (value >= 0 && value > sleepTenths && value <= kMaxWakeTenths)
        wakeTenths = value;
}

// Mode 1 forces 8 data bits, and parity always becomes index 0 (None).
void SystemConfigModel::EightBitRule() {
    if (modbusMode == 1)
        dataBits = 1;
    parity = 0;
}

// Seven data bits need parity, so None (index 0) becomes index 1 (Even in Problems' list).
void SystemConfigModel::SevenBitRule() {
    if (parity == 0)
        parity = 1;
}

// Only mode 0 with 7 data bits keeps a parity. Every other combination goes through EightBitRule.
void SystemConfigModel::ChooseMode(int mode) {
    modbusMode = mode;
    if (mode == 0 && dataBits == 0)
        SevenBitRule();
    else
        EightBitRule();
}

void SystemConfigModel::ChooseDataBits(int bits) {
    dataBits = bits;
    if (bits == 1)
        EightBitRule();
    else
        SevenBitRule();
}

// With 8 data bits, parity and stop bits are reset to their first entries, and any other parity
// pick only brings a message. With 7 bits, picking None is refused and restores parityBeforeDrop,
// which is set to 1 when it held 0.
void SystemConfigModel::ChooseParity(int pick, MessageBoxes& messages) {
    if (dataBits == 1) {
        if (pick != 0)
            messages.Tell(kEightBitParityText);
        parity = 0;
        stopBits = 0;
    } else if (pick == 0) {
        messages.Tell(kSevenBitNoParityText);
        if (parityBeforeDrop == 0)
            parityBeforeDrop = 1;
        parity = parityBeforeDrop;
    } else {
        parity = pick;
        stopBits = 0;
    }
}

// Stop bits always end at index 0 (one stop bit). Picking two only shows a message.
void SystemConfigModel::ChooseStopBits(int pick, MessageBoxes& messages) {
    if (pick != 0)
        messages.Tell(kTwoStopBitsText);
    stopBits = 0;
}

// An unusable pair from a file is replaced as a whole by the defaults. Values above the device's
// maximum pass here and are reported later by Problems.
void SystemConfigModel::TakeBatteryFromFile(int sleep, int wake, MessageBoxes& messages) {
    if (sleep <= 0 || sleep >= wake) {
        messages.Tell(kBatteryDefaultsText);
        sleep = kDefaultSleepTenths;
        wake = kDefaultWakeTenths;
    }
    sleepTenths = sleep;
    wakeTenths = wake;
    sleepTyped_ = wakeTyped_ = {};
}

}  // namespace kestrune
