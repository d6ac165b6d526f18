#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calibration/CalStatus.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The Modbus test page without its window (development mode only): reads a range of raw
// registers into an editable text list, writes the list back, refreshes the response delay and
// the EEPROM write count once a second, and offers a quick link test.
class CMbTestModel {
public:
    // Width classes of a register number.
    enum class Width { Word, Long, Byte, Float };

    CMbTestModel(CWioDevice& device, CalStatus& status) : device_(device), status_(status) {}

    void Activate() {
        shown_ = true;
        timerRunning_ = update_;
    }
    void Deactivate() {
        shown_ = false;
        timerRunning_ = false;
    }
    void SetUpdate(bool checked) {
        update_ = checked;
        timerRunning_ = shown_ && update_;
    }
    // One refresh: register 78 into the delay field, register 77 into the write count;
    // "-error-" for a failed read.
    void Tick();

    // "Read": the range from the two edit texts into the list; nothing for end < start; a
    // message box "ERROR: Modbus Request Failed" when the exchange fails (the list unchanged).
    void Read(std::string_view startText, std::string_view endText);
    // "Write": one item per line of the list; results are not checked.
    void Write(std::string_view listText);
    void ClearList() { list_.clear(); }
    // "Send Test ": reads the information of AI 1.
    void SendTest();

    const std::string& List() const { return list_; }
    void SetList(std::string text) { list_ = std::move(text); }
    const std::string& DelayText() const { return delayText_; }
    const std::string& WritesText() const { return writesText_; }
    bool TimerRunning() const { return timerRunning_; }

    // The class a register is read with (by the start of a range) and shown with.
    static Width ReadClass(uint16_t reg);
    static Width ShowClass(uint16_t reg);
    static size_t WidthBytes(Width width) {
        return width == Width::Word ? 2 : (width == Width::Byte ? 1 : 4);
    }

private:
    CWioDevice& device_;
    CalStatus& status_;
    std::string list_;
    std::string delayText_, writesText_;
    bool update_ = false;
    bool shown_ = false;
    bool timerRunning_ = false;
};

}  // namespace kestrune
