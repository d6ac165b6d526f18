/*
 * Sets a control's tool tip text; a null control is skipped.
 */
#include "app/CMyToolTipCtrl.h"

namespace kestrune {

void CMyToolTipCtrl::AddTool(QWidget* control, const QString& text) {
    if (control)
        control->setToolTip(text);
}

}  // namespace kestrune
