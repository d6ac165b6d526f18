/*
 * Shows the core's message boxes as modal Qt boxes. Once an unattended log is set, it instead
 * answers each box as closing it would and logs the box as a single line.
 */
#include "shell/QtMessageBoxes.h"

#include <QMessageBox>

namespace kestrune {

MessageBoxes::Answer QtMessageBoxes::ClosingAnswer(Buttons buttons) {
    // Ok gives Ok and YesNo gives No; any other set of buttons gives Cancel.
    return buttons == Buttons::Ok      ? Answer::Ok
           : buttons == Buttons::YesNo ? Answer::No
                                       : Answer::Cancel;
}

MessageBoxes::Answer QtMessageBoxes::Show(const std::string& text, const std::string& caption,
                                          Buttons buttons, Icon icon) {
    if (log_) {
        const Answer answer = ClosingAnswer(buttons);
        // Indexed by the answer's value, so the order of these names has to follow that of Answer.
        static constexpr const char* kNames[] = {"OK", "Yes", "No", "Cancel"};
        std::string line = "message box \"" + caption + "\": " + text;
        // Newlines become spaces so that each box stays one log line, e.g. caption "Write" with
        // text "Done\nNext" logs message box "Write": Done Next -> answered OK.
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        log_(line + " -> answered " + kNames[static_cast<int>(answer)]);
        return answer;
    }
    // parent_ is a QPointer, so a destroyed main window leaves it null and the box then has no
    // parent.
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // exec blocks this thread in the box's own event loop until the box is answered.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        default:
            // Closing a Yes/No box by its window button counts as No; an OK box can only be OK.
            return ClosingAnswer(buttons);
    }
}

}  // namespace kestrune
