#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/CalStatus.h"
#include "calibration/ValueEntry.h"
#include "calibration/WioDevice.h"
#include "device/UserInterface.h"
#include "link/Profile.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"

namespace kestrune::test {

// Keeps every status text shown.
class RecordingStatus final : public StatusLine {
public:
    void SetStatus(const std::string& text) override { texts.push_back(text); }
    std::string Last() const { return texts.empty() ? std::string() : texts.back(); }
    std::vector<std::string> texts;
};

// Keeps every message box text. An OK box is answered OK; a question takes the next of
// `answers` (No when there is none).
class RecordingBoxes final : public MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string&, Buttons buttons, Icon) override {
        texts.push_back(text);
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (answers.empty())
            return Answer::No;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> texts;
    std::deque<Answer> answers;
};

// The value and reading dialogs answered from a script. A value answer is a number, a typed
// text (run through the value dialog's logic: a text it refuses is noted in `refused` and the
// dialog then cancelled) or nothing (cancelled). A reading answer runs the real reading dialog
// logic against the device: before it, `before` may change the instrument (the technician
// applies the signal); the entered text is then typed and OK pressed (a refused text is noted
// and the dialog cancelled), or the dialog is cancelled. With no answer left, a dialog is
// cancelled.
class ScriptedDialogs final : public ValueDialogs {
public:
    struct Reading {
        std::string text;
        std::function<void()> before = {};
        int ticks = 0;        // one-second ticks while the dialog is open
        bool cancel = false;  // Cancel in place of OK
    };

    ScriptedDialogs(CWioDevice& device, CalStatus& status) : device_(device), status_(status) {}

    bool GetValue(const std::string& prompt, float& value) override {
        prompts.push_back(prompt);
        if (values.empty())
            return false;
        auto answer = values.front();
        values.pop_front();
        if (!answer)
            return false;
        const std::optional<float> given = answer();
        if (!given)
            return false;
        value = *given;
        return true;
    }

    ReadingResult GetReading(int input, const std::string& prompt, float& value, float& scaled,
                             float& calibrated, bool continuous) override {
        prompts.push_back(prompt);
        initials.push_back(value);
        Reading answer =
            readings.empty() ? Reading{"", nullptr, 0, true} : std::move(readings.front());
        if (!readings.empty())
            readings.pop_front();
        if (answer.before)
            answer.before();
        CGetReadingModel dialog(device_, status_, input, prompt, value, continuous);
        if (dialog.Open()) {
            for (int t = 0; t < answer.ticks; ++t)
                dialog.Tick();
            if (!answer.cancel && !dialog.Accept(answer.text))
                refused.push_back(dialog.Problem());
        }
        return dialog.HandBack(value, scaled, calibrated);
    }

    // A value answer: the number, or a function that gives it when the dialog opens.
    void Value(float v) {
        values.push_back([v] { return v; });
    }
    void Value(std::function<float()> f) {
        values.push_back([f = std::move(f)]() -> std::optional<float> { return f(); });
    }
    // A value answer typed as text.
    void Typed(const std::string& text) {
        values.push_back([this, text]() -> std::optional<float> {
            const SEntry entry = CGetFloatModel::Confirm(text);
            if (!entry.value)
                refused.push_back(entry.problem);
            return entry.value;
        });
    }
    void Cancel() { values.push_back(nullptr); }

    std::deque<std::function<std::optional<float>()>> values;
    std::deque<Reading> readings;
    std::vector<std::string> prompts;
    std::vector<float> initials;
    std::vector<std::string> refused;  // why typed texts were not accepted

private:
    CWioDevice& device_;
    CalStatus& status_;
};

// The simulated coprocessor alone on an in-process line, with CWioDevice on it at the
// coprocessor's settings (RTU, 38400, address 1): the page models' bench.
class CoprocBench {
public:
    explicit CoprocBench(sim::CoprocConfig config = Rtu38400())
        : coproc(config),
          line(coproc),
          wio(line.Clock()),
          status(statusLine, boxes, [this] { return wio.Link().GetSettings().portName; }),
          dialogs(wio, status) {
        sim::RegisterSimScheme();
        SCommSettings s;
        s.portName = line.PortName();
        s.baudIndex = config.baudCode;
        s.mode = config.mode;
        s.slaveAddress = config.address;
        wio.Link().SetSettings(s);
        wio.Link().Open();
    }
    ~CoprocBench() { wio.Link().Close(); }

    static sim::CoprocConfig Rtu38400() {
        sim::CoprocConfig c;
        c.baudCode = 5;
        c.mode = 1;
        return c;
    }

    sim::IoRegisterMap& Registers() { return coproc.Registers(); }

    sim::Coprocessor coproc;
    sim::VirtualDevice line;
    CWioDevice wio;
    RecordingStatus statusLine;
    RecordingBoxes boxes;
    CalStatus status;
    ScriptedDialogs dialogs;
};

}  // namespace kestrune::test
