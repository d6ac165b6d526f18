#pragma once

#include <string>

namespace kestrune::radio {

// The system half of a .cfg file, which the System Config side owns: the settings lines of the
// device's product family after the 1223-byte radio part.
class SystemSettingsPart {
public:
    virtual ~SystemSettingsPart() = default;
    // The settings text of the device record's current family, for the end of a .cfg file.
    virtual std::string SaveSystemText() = 0;
    // Takes the settings text of a loaded .cfg file into the device record, to be written with
    // the radio.
    virtual void LoadSystemText(const std::string& text) = 0;
};

// Stands in until the System Config side is attached: saves no lines and keeps a loaded text
// aside, unchanged.
class KeptAsideSystemText final : public SystemSettingsPart {
public:
    std::string SaveSystemText() override { return {}; }
    void LoadSystemText(const std::string& text) override { kept_ = text; }
    const std::string& Kept() const { return kept_; }

private:
    std::string kept_;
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
