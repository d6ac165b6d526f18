#pragma once

#include <optional>

#include "device/DeviceRecord.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune::radio {

// The system half of a .cfg file and of a radio write that carries loaded settings, which the
// System Config side owns: the family page of the device record's family. A saved file carries
// the page's values; a loaded file's settings go into the page as edits, and reach the device
// record and the device only when they are written.
class SystemSettingsPart {
public:
    virtual ~SystemSettingsPart() = default;
    // The System Config page of the device record's current family.
    virtual SystemConfigModel& Page() = 0;
    // The radio side changed the page's values (a load, a write, loaded values dropped): what
    // shows them shows them again. Called on the thread of the job that changed them.
    virtual void PageChanged() {}
};

// A family page of its own over a device record: for the command-line tool, the tests, and the
// radio tab until the System Config tab is attached. A new family (after a read) starts a new
// page showing the record's values.
class OwnSystemPage final : public SystemSettingsPart {
public:
    explicit OwnSystemPage(const DeviceRecord& record) : record_(record) {}
    SystemConfigModel& Page() override {
        if (!page_ || page_->FamilyIndex() != record_.GetFamilyIndex()) {
            page_.emplace(record_.GetFamilyIndex());
            page_->ShowValues(record_);
        }
        return *page_;
    }

private:
    const DeviceRecord& record_;
    std::optional<SystemConfigModel> page_;
};

// The System Config side's check and read of the whole device, which the radio tab's Read
// runs. Result codes as the device's.
class SystemDeviceRead {
public:
    virtual ~SystemDeviceRead() = default;
    // Reads the device status (and so its family); shows its own message on failure.
    virtual int CheckDevice() = 0;
    // Reads every system setting, then the radio image, with its own messages. 0, or 1 when
    // the radio's data was read but is not valid, else the failing step's code.
    virtual int ReadDevice() = 0;
};

}  // namespace kestrune::radio
