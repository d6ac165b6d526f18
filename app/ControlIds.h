#pragma once

#include <QVariant>
#include <QWidget>

namespace kestrune {

// Every control the program's help and tests name carries its number as the dynamic
// property "controlId".
inline constexpr const char* kControlIdProperty = "controlId";

// The controlId of a widget, or -1 when it has none.
inline int ControlIdOf(const QObject* object) {
    const QVariant id = object ? object->property(kControlIdProperty) : QVariant();
    bool ok = false;
    const int value = id.toInt(&ok);
    return id.isValid() && ok ? value : -1;
}

// The first widget under root (root included) with that controlId; null when there is none.
inline QWidget* FindControl(QWidget* root, int controlId) {
    if (!root)
        return nullptr;
    if (ControlIdOf(root) == controlId)
        return root;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (ControlIdOf(child) == controlId)
            return child;
    return nullptr;
}

}  // namespace kestrune
