#pragma once

#include <QRect>

class QWidget;

namespace kestrune {

// The window's normal rectangle, frame included: where and how large the window would be if it
// were neither maximised nor minimised (what the programs keep as "WindowPlacement").
QRect NormalFrameRect(const QWidget& window);

}  // namespace kestrune
