#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

namespace kestrune {

// Attaches hint texts to controls. The sheet and each page keep one.
class CMyToolTipCtrl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Registers text as the control's tool tip.
    void AddTool(QWidget* control, const QString& text);
};

}  // namespace kestrune
