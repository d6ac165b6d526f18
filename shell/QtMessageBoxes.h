#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "device/UserInterface.h"

namespace kestrune {

// The core's message boxes as modal Qt message boxes over the main window.
class QtMessageBoxes : public MessageBoxes {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;

    // For runs nobody watches (the demonstration): no box is shown; each is answered as
    // closing it would (OK, No, Cancel) and recorded by log as one line.
    void AnswerUnattended(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // The answer closing a box gives: what an unattended run answers.
    static Answer ClosingAnswer(Buttons buttons);

private:
    QPointer<QWidget> parent_;
    std::function<void(const std::string&)> log_;
};

}  // namespace kestrune
