/*
 * Builds the EEPROM viewer by merging the form's edits into the device's cached image, dumping it,
 * comparing each byte with a saved copy and then putting that copy back.
 */
#include "radio/EepromView.h"

namespace kestrune::radio {

EepromView BuildEepromView(DeviceRecord& device, RadioConfigForm* form, bool withEdits) {
    EepromView view;
    if (!device.IsRadioImageRead()) {
        view.text = kRadioNotReadText;
        return view;
    }
    const RadioBytes before = device.RadioImageBytes();
    if (withEdits && form)
        form->StoreEdits();
    const RadioBytes after = device.RadioImageBytes();
    view.text = device.FormatRadioImage(false);
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i])
            view.changed.push_back(i);
    }
    // The saved bytes go back whether or not edits were merged, so viewing leaves the cached image
    // as it was.
    device.SetRadioImage(before);
    return view;
}

}  // namespace kestrune::radio
