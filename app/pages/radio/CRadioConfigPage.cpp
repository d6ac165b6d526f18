/*
 * Binds each field in the radio::RadioFields table to its widget through a Binder, using get and
 * set lambdas over the form's values. Typing comes back through Binder::Edited to OnEdited, which
 * lets the form react to mode changes, sometimes with a warning. ApplyStates then copies each
 * control's enabled, shown and invalid state to the widget and its caption, and emits
 * StatesChanged. ShowValues is the full redraw that the owning tab calls after jobs, loads and
 * level changes.
 */
#include "app/pages/radio/CRadioConfigPage.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>

#include "device/UserInterface.h"
#include "ui_RadioConfigPage.h"

namespace kestrune {

namespace {

using radio::FieldDef;
using radio::FieldKind;

// Labels that toggle the check box beside them when clicked.
constexpr std::pair<int, int> kClickLabels[] = {
    {radio::id::kClientAutoRfLabel, radio::id::kClientAutoRf},
    {radio::id::kOneBeaconLabel, radio::id::kOneBeacon},
    {radio::id::kEnhancedReceiveLabel, radio::id::kEnhancedReceive},
    {radio::id::kTransmitApiLabel, radio::id::kTransmitApi},
    {radio::id::kSendDataCompleteLabel, radio::id::kSendDataComplete},
};

bool IsEnterOrEscape(QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Escape;
}

}  // namespace

CRadioConfigPage::CRadioConfigPage(radio::RadioConfigForm& form, MessageBoxes& messages,
                                   QWidget* parent)
    : QWidget(parent), form_(form), messages_(messages), ui_(new Ui::RadioConfigPage) {
    ui_->setupUi(this);
    binder_ = std::make_unique<Binder>(this);
    Bind();
    // Each Byte field gets digits-only input and a range tip; with min 1 and max 10 the tip reads
    // "Range = 1 - 10".
    for (const FieldDef& f : radio::RadioFields()) {
        if (f.kind != FieldKind::Byte)
            continue;
        // Like every numeric edit: only digits can be typed.
        binder_->DigitsOnly(f.id);
        if (auto* edit = binder_->Control<QLineEdit>(f.id))
            edit->setToolTip(QStringLiteral("Range = %1 - %2").arg(f.min).arg(f.max));
    }
    // The Baud Rate list offers only the rates the radio takes. A radio that holds another
    // still shows it (in red, as invalid) until the user picks one of these.
    if (auto* baud = binder_->Control<QComboBox>(radio::id::kBaud)) {
        // Either cast can fail for another model or view; that step is then skipped. Otherwise a
        // refused row is both disabled in the model and hidden in the popup.
        auto* items = qobject_cast<QStandardItemModel*>(baud->model());
        auto* list = qobject_cast<QListView*>(baud->view());
        for (int row = 0; row < baud->count(); ++row) {
            if (!radio::IsRefusedBaudItem(row))
                continue;
            if (items && items->item(row))
                items->item(row)->setEnabled(false);
            if (list)
                list->setRowHidden(row, true);
        }
    }
    // Only the label is used here; eventFilter looks up its box when the label is clicked.
    for (auto [label, box] : kClickLabels) {
        (void)box;
        if (auto* l = binder_->Control<QLabel>(label))
            l->installEventFilter(this);
    }
    // Maps each buddy control to its caption, so ApplyStates can hide the caption along with the
    // control.
    for (QLabel* caption : findChildren<QLabel*>())
        if (caption->buddy())
            captions_[caption->buddy()] = caption;
    connect(binder_.get(), &Binder::Edited, this, &CRadioConfigPage::OnEdited);
    ShowValues();
}

CRadioConfigPage::~CRadioConfigPage() = default;

void CRadioConfigPage::Bind() {
    radio::FormValues& v = form_.Values();
    for (const FieldDef& field : radio::RadioFields()) {
        const int fieldId = field.id;
        switch (field.kind) {
            case FieldKind::Byte:
                binder_->BindText(
                    fieldId,
                    [this, &v, fieldId] {
                        // When the value is kNotANumber, the text as typed is shown, so input that
                        // does not parse stays on screen.
                        const int n = v.Get(fieldId);
                        return n == radio::kNotANumber ? typed_[fieldId] : std::to_string(n);
                    },
                    [this, &v, fieldId](const std::string& text) {
                        typed_[fieldId] = text;
                        try {
                            size_t used = 0;
                            // The whole text must parse: "12" stores 12. "12a" stops after 2 of 3
                            // characters and stores kNotANumber. An empty or out-of-range text
                            // throws, and also stores kNotANumber.
                            const int n = std::stoi(text, &used);
                            v.Set(fieldId, used == text.size() ? n : radio::kNotANumber);
                        } catch (...) {
                            v.Set(fieldId, radio::kNotANumber);
                        }
                    });
                break;
            case FieldKind::Check:
                binder_->BindChecked(
                    fieldId, [&v, fieldId] { return v.On(fieldId); },
                    [&v, fieldId](bool on) { v.Set(fieldId, on ? 1 : 0); });
                break;
            case FieldKind::Combo:
                binder_->BindIndex(
                    fieldId, [&v, fieldId] { return v.Get(fieldId); },
                    [&v, fieldId](int index) { v.Set(fieldId, index); });
                break;
            case FieldKind::HexText: {
                auto* edit = binder_->Control<QLineEdit>(fieldId);
                const size_t groups = field.count;
                binder_->BindText(
                    fieldId, [&v, fieldId] { return v.Text(fieldId); },
                    [&v, fieldId, edit, groups](const std::string& text) {
                        // The grouping is worked out from the old text, the new text, the caret
                        // (or the end when there is no edit) and the field's group count.
                        const radio::HexEdit e = radio::HexGroupTyping(
                            v.Text(fieldId), text,
                            edit ? static_cast<size_t>(edit->cursorPosition()) : text.size(),
                            groups);
                        v.texts[fieldId] = e.text;
                        if (edit && edit->text().toStdString() != e.text) {
                            // Signals are blocked so that rewriting the edit does not call this
                            // setter again; the caret is then restored to where the grouping put
                            // it.
                            const QSignalBlocker block(edit);
                            edit->setText(QString::fromStdString(e.text));
                        }
                        if (edit)
                            edit->setCursorPosition(static_cast<int>(e.caret));
                    });
                break;
            }
            case FieldKind::Identifier:
                break;
        }
    }
}

void CRadioConfigPage::OnEdited(int controlId) {
    std::string message;
    switch (controlId) {
        case radio::id::kRfMode:
            // These five controls have their own handlers, and each can return a warning. All
            // other controls only refresh the form's states.
            message = form_.OnRfModeSelected();
            break;
        case radio::id::kDuplex:
            message = form_.OnDuplexSelected();
            break;
        case radio::id::kModemMode:
            message = form_.OnModemModeClicked();
            break;
        case radio::id::kRs485De:
            message = form_.OnRs485DeClicked();
            break;
        case radio::id::kParityMode:
            message = form_.OnParityModeClicked();
            break;
        default:
            form_.RefreshControls();
    }
    if (!message.empty())
        messages_.Show(message, "", MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Warning);
    // After a warning the binder reads every value again, so the controls show what the form now
    // holds.
    if (!message.empty())
        binder_->Refresh();
    ApplyStates();
}

void CRadioConfigPage::ShowValues() {
    form_.RefreshControls();
    binder_->Refresh();
    // These three are labels with no binding, so their text is set here from the form.
    for (int fieldId : {radio::id::kMac, radio::id::kFirmware, radio::id::kYear}) {
        if (auto* label = binder_->Control<QLabel>(fieldId))
            label->setText(QString::fromLatin1(form_.Values().Text(fieldId).c_str()));
    }
    ApplyStates();
}

void CRadioConfigPage::ApplyStates() {
    for (const auto& [controlId, state] : form_.State().controls) {
        QWidget* control = binder_->Control<QWidget>(controlId);
        if (!control)
            continue;
        control->setEnabled(state.enabled);
        control->setVisible(state.shown);
        // Any colour other than Normal marks the control as invalid.
        binder_->SetInvalid(controlId, state.colour != radio::Colour::Normal);
        // A field's caption goes with it ("Encryption Key:" at the restricted level).
        if (auto caption = captions_.find(control); caption != captions_.end())
            caption->second->setVisible(state.shown);
    }
    emit StatesChanged();
}

void CRadioConfigPage::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape are accepted here, so they go no further up the parent chain.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CRadioConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (auto [label, box] : kClickLabels) {
            // Only an enabled label that is one of the click labels toggles its box.
            if (watched != binder_->Control<QLabel>(label) ||
                !binder_->Control<QLabel>(label)->isEnabled())
                continue;
            // The box is set in the form directly, not through the binder, so OnEdited is not
            // called and this branch refreshes and applies states itself. Returning true consumes
            // the release.
            form_.Values().Set(box, form_.Values().On(box) ? 0 : 1);
            form_.RefreshControls();
            binder_->Refresh();
            ApplyStates();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune
