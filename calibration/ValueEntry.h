#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calibration/CalStatus.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// A number as the calibration pages and dialogs show it: "%9.3f", whatever the locale.
std::string FormatValue(float value);
// The same without the leading blanks, for messages and files; from 1e8 on, the exponent form
// ("1e+38").
std::string ValueText(float value);

// A typed number, or why it is none.
struct SEntry {
    std::optional<float> value;
    std::string problem;  // set when value is not: "no number was entered", ...
};
// Reads a typed number: the whole text (blanks around it allowed) as a decimal floating-point
// number with optional sign, fraction and exponent. Empty text, anything else in the text
// ("12abc", "12,5", "nan", "inf", hexadecimal) and numbers a single-precision register cannot
// hold ("1e39") are refused with the reason.
SEntry ReadEntry(std::string_view text);
// The typed number of a text ReadEntry accepts, else 0 (for shown texts that are known to be
// numbers).
float ParseEntry(std::string_view text);

// Result of the reading dialog.
enum class ReadingResult : int { Accepted = 0, Cancelled = 1, ReadingFailed = 2 };

// The two dialogs through which pages ask the technician for numbers. The windowed program
// shows them; tests answer from a script.
class ValueDialogs {
public:
    virtual ~ValueDialogs() = default;
    // One value; true when confirmed, and then value holds the entry (else it is untouched).
    virtual bool GetValue(const std::string& prompt, float& value) = 0;
    // The true value of analog input `input` while its live reading is shown. Accepted: value,
    // scaled and calibrated hold the entry and the last two readings; otherwise untouched.
    virtual ReadingResult GetReading(int input, const std::string& prompt, float& value,
                                     float& scaled, float& calibrated, bool continuous) = 0;
};

// The value dialog's logic: its caption, the initial text and what OK hands back.
class CGetFloatModel {
public:
    CGetFloatModel(std::string prompt, float initial)
        : prompt_(prompt.empty() ? "Input Value" : std::move(prompt)), initial_(initial) {}
    const std::string& Caption() const { return prompt_; }
    std::string InitialText() const { return FormatValue(initial_); }
    // OK or Enter with the edit's text: the value to hand back, or why the text is refused
    // (the dialog then stays open and shows it).
    static SEntry Confirm(std::string_view text) { return ReadEntry(text); }

private:
    std::string prompt_;
    float initial_;
};

// The reading dialog's logic: the live reading of one analog input (scaled and calibrated in
// one request), "Now", "Continuous" with its one-second timer, and what OK hands back. The
// view calls Open once, then the handlers, and shows the texts.
class CGetReadingModel {
public:
    CGetReadingModel(CWioDevice& device, CalStatus& status, int input, std::string prompt,
                     float initial, bool continuous);

    // Takes the first reading. False (result ReadingFailed) when it fails: close at once.
    // Otherwise "Continuous" is checked and the timer runs when the caller asked for it.
    bool Open();
    // "Now": unchecks "Continuous", stops the timer, takes a reading.
    void Now();
    // "Continuous" checked or unchecked: starts or stops the timer.
    void SetContinuous(bool on);
    // One timer tick: a reading while the timer runs.
    void Tick();
    // OK with the text of the value field: the result becomes Accepted. A text that is no
    // number is refused: false, the result stays, and Problem() says why.
    bool Accept(std::string_view valueText);
    const std::string& Problem() const { return problem_; }

    ReadingResult Result() const { return result_; }
    // Copies the entry and the last good readings out when the result is Accepted.
    ReadingResult HandBack(float& value, float& scaled, float& calibrated) const;

    const std::string& Caption() const { return prompt_; }
    std::string InitialText() const { return FormatValue(initial_); }
    // The "Current Reading:" text: the last calibrated reading ("00.000" before any).
    const std::string& ReadingText() const { return readingText_; }
    bool Continuous() const { return continuous_; }
    bool TimerRunning() const { return timerRunning_; }
    float Scaled() const { return scaled_; }
    float Calibrated() const { return calibrated_; }

private:
    bool TakeReading();

    CWioDevice& device_;
    CalStatus& status_;
    int input_;
    std::string prompt_;
    float initial_;
    bool continuous_;
    bool timerRunning_ = false;
    ReadingResult result_ = ReadingResult::Cancelled;
    float entered_ = 0.0f;
    float scaled_ = 0.0f;
    float calibrated_ = 0.0f;
    std::string readingText_ = "00.000";
    std::string problem_;
};

}  // namespace kestrune
