/*
 * Adds a window's current frame margins to its restored client rectangle.
 */
#include "shell/WindowFrame.h"

#include <QMargins>
#include <QWidget>

namespace kestrune {

QRect NormalFrameRect(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    // Each margin is the gap between the frame edge and the client edge, e.g. a frame left of 100
    // and a client left of 108 give 8.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const bool restored = !(window.isMaximized() || window.isMinimized() || window.isFullScreen());
    return (restored ? inner : window.normalGeometry()).marginsAdded(frame);
}

}  // namespace kestrune
