#pragma once

#include <QPointer>
#include <QWidget>

#include "device/UserInterface.h"

namespace kestrune {

// The core's message boxes as modal Qt message boxes over the main window.
class QtMessageBoxes : public MessageBoxes {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kestrune
