#pragma once

#include <QDialog>
#include <memory>

#include "device/DeviceRecord.h"
#include "radio/RadioConfigForm.h"

namespace Ui {
class RadioEeprom;
}

namespace kestrune {

// "Radio EEPROM" (dialog 11230): the cached radio image as a hex dump, as read or with the
// radio form's pending edits, the bytes they change in red. It changes nothing.
class CRadioEEPROMPage : public QDialog {
    Q_OBJECT
public:
    // form: the radio form, or null when the Radio Config tab has none.
    CRadioEEPROMPage(DeviceRecord& device, radio::RadioConfigForm* form, QWidget* parent = nullptr);
    ~CRadioEEPROMPage() override;

    // Rebuilds the dump for the view chosen.
    void BuildView();
    QString Text() const;
    // The red ranges: start and length in the dump's characters.
    std::vector<std::pair<int, int>> RedRanges() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeviceRecord& device_;
    radio::RadioConfigForm* form_;
    std::unique_ptr<Ui::RadioEeprom> ui_;
};

}  // namespace kestrune
