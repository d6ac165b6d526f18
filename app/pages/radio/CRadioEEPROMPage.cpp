/*
 * Shows the cached radio image as a read-only hex dump in a fixed-width text control, with the
 * bytes the radio form's pending edits change marked in red. BuildView asks radio::BuildEepromView
 * for the dump text and the offsets of the changed bytes, shows the text, then colours each
 * changed byte's two hex digits. It runs once from the constructor and again each time either view
 * button is clicked. RedRanges reads the red fragments back out of the document, so a caller can
 * check what BuildView marked.
 */
#include "app/pages/radio/CRadioEEPROMPage.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "radio/EepromView.h"
#include "ui_RadioEeprom.h"

namespace kestrune {

CRadioEEPROMPage::CRadioEEPROMPage(DeviceRecord& device, radio::RadioConfigForm* form,
                                   QWidget* parent)
    : QDialog(parent), device_(device), form_(form), ui_(new Ui::RadioEeprom) {
    ui_->setupUi(this);
    // A fixed-width font keeps the hex columns lined up under one another on screen.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Medium);
    ui_->dump->setFont(font);
    ui_->dump->setLineWrapMode(QTextEdit::NoWrap);
    ui_->withEdits->setChecked(true);
    connect(ui_->withEdits, &QRadioButton::clicked, this, &CRadioEEPROMPage::BuildView);
    connect(ui_->beforeEdits, &QRadioButton::clicked, this, &CRadioEEPROMPage::BuildView);
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    BuildView();
}

CRadioEEPROMPage::~CRadioEEPROMPage() = default;

void CRadioEEPROMPage::BuildView() {
    const radio::EepromView view =
        radio::BuildEepromView(device_, form_, ui_->withEdits->isChecked());
    // The dump's lines end in CR LF; the control shows one line per paragraph.
    QString text = QString::fromLatin1(view.text.c_str());
    text.remove(QLatin1Char('\r'));
    ui_->dump->setPlainText(text);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    // Block 0 is taken as a heading line and each later block as 16 bytes whose hex starts at
    // column 6, three characters per byte; e.g. offset 37 goes to block 37 / 16 + 1 = 3, column 6
    // + 3 * 5 = 21.
    for (size_t i : view.changed) {
        const QTextBlock line =
            ui_->dump->document()->findBlockByNumber(static_cast<int>(i / 16 + 1));
        QTextCursor cursor(line);
        cursor.setPosition(line.position() + 6 + 3 * static_cast<int>(i % 16));
        // The selection covers only the byte's two hex digits, not the space after them.
        cursor.setPosition(cursor.position() + 2, QTextCursor::KeepAnchor);
        // Merging adds only the red foreground and keeps the fixed-width font already set.
        cursor.mergeCharFormat(red);
    }
}

QString CRadioEEPROMPage::Text() const {
    return ui_->dump->toPlainText();
}

std::vector<std::pair<int, int>> CRadioEEPROMPage::RedRanges() const {
    std::vector<std::pair<int, int>> ranges;
    for (QTextBlock b = ui_->dump->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Two neighbouring red bytes come back as separate ranges, because the space between
            // them is not red.
            if (f.charFormat().foreground().color() == QColor(Qt::red))
                ranges.emplace_back(f.position(), f.length());
        }
    }
    return ranges;
}

// Every other key goes to QDialog, which is how Escape still closes the viewer.
void CRadioEEPROMPage::keyPressEvent(QKeyEvent* event) {
    // Enter does not close the viewer by accident; Escape closes it, as it does any viewer.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kestrune
