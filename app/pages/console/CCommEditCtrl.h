#pragma once

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <functional>

namespace kestrune {

// The PC Port tab's log window. While a port is attached (Monitor and Terminal modes) every
// typed character goes to the port as one byte and the window inserts nothing itself: what was
// sent shows only through the log. Enter sends a carriage return. Without a port the window
// handles keys as a read-only text window does.
class CCommEditCtrl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CCommEditCtrl(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

    // Sends one character to the port; false when no port is attached.
    using TypedHandler = std::function<bool(char32_t)>;
    void SetPort(TypedHandler handler) { port_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (port_) {
            char32_t c = 0;
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                c = U'\r';
            else if (!event->text().isEmpty())
                c = event->text().at(0).unicode();
            if (c != 0 && port_(c)) {
                event->accept();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    TypedHandler port_;
};

}  // namespace kestrune
