#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/UserInterface.h"

namespace kestrune::test {

// A status line that remembers every text shown.
class FakeStatusLine : public StatusLine {
public:
    void SetStatus(const std::string& text) override { shown.push_back(text); }
    const std::string& Last() const {
        static const std::string kNone;
        return shown.empty() ? kNone : shown.back();
    }
    std::vector<std::string> shown;
};

// Message boxes that record what was shown and answer from a script (OK, or Yes for a question
// box, when the script has run out).
class ScriptedMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        std::string text;
        std::string caption;
        Buttons buttons;
        Icon icon;
    };

    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        shown.push_back({text, caption, buttons, icon});
        if (onShow)
            onShow();
        if (!answers.empty()) {
            Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& s : shown)
            texts.push_back(s.text);
        return texts;
    }

    std::deque<Answer> answers;
    std::vector<Shown> shown;
    // Runs while a box is up: what the program shows meanwhile.
    std::function<void()> onShow;
};

}  // namespace kestrune::test
