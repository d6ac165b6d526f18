/*
 * Connects controls under a root widget, found by control id, to getter and setter pairs of a
 * model. Each Bind call looks the control up, records an absent id through Note, connects the
 * control's change signal to set and Edited, and appends a refresher closure that later copies
 * get's value into the control. Refresh runs every refresher with refreshing_ raised, so the
 * change signals the refreshers cause do not reach set. DisableWhileBusy keeps groups of controls
 * whose enabled state follows the job runner's busy flag and an optional page predicate. The event
 * filter drops non-digit keys for the edits DigitsOnly registered.
 */
#include "app/pages/Binder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "app/ControlIds.h"
#include "shell/JobRunner.h"
#include "sysconfig/NumericEdit.h"

namespace kestrune {

Binder::Binder(QWidget* root, QObject* parent) : QObject(parent), root_(root) {}

QWidget* Binder::Find(int controlId) const {
    return FindControl(root_.data(), controlId);
}

// Passes found through unchanged so that callers can test and record in one step; an id that was
// not found is appended to missing_ each time it is asked for.
bool Binder::Note(int controlId, bool found) {
    if (!found)
        missing_.push_back(controlId);
    return found;
}

bool Binder::BindText(int controlId, std::function<std::string()> get,
                      std::function<void(const std::string&)> set) {
    auto* edit = Control<QLineEdit>(controlId);
    if (!Note(controlId, edit != nullptr))
        return false;
    // textEdited is emitted only for the user's edits, never by setText, so the refresher below
    // cannot feed a value back into set and needs no refreshing_ check.
    connect(edit, &QLineEdit::textEdited, this, [this, controlId, set](const QString& text) {
        set(text.toStdString());
        emit Edited(controlId);
    });
    // The QPointer lets the refresher outlive a deleted control: it then does nothing.
    refreshers_.push_back([edit = QPointer<QLineEdit>(edit), get] {
        if (!edit)
            return;
        // Only a text the model changed is put back, so the caret stays where the user typed.
        const QString text = QString::fromStdString(get());
        if (edit->text() == text)
            return;
        edit->setText(text);
    });
    return true;
}

bool Binder::DigitsOnly(int controlId, bool decimalPoint) {
    auto* edit = Control<QLineEdit>(controlId);
    if (!Note(controlId, edit != nullptr))
        return false;
    edit->installEventFilter(this);
    digitsOnly_.push_back(edit);
    if (decimalPoint)
        decimalPoint_.push_back(edit);
    return true;
}

// Only key presses on edits registered by DigitsOnly are examined, and returning true swallows the
// key. Keys whose text is empty or longer than one character, such as backspace and the caret
// keys, always pass. For example, "a" typed into a digits-only edit is dropped, and "." passes
// only for an edit that is also in decimalPoint_.
bool Binder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        std::find(digitsOnly_.begin(), digitsOnly_.end(), watched) != digitsOnly_.end()) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // A printable character that is no digit is dropped; pasted text is not filtered.
        const bool point =
            typed == QStringLiteral(".") &&
            std::find(decimalPoint_.begin(), decimalPoint_.end(), watched) != decimalPoint_.end();
        if (typed.size() == 1 && typed[0].isPrint() && !IsNumericEditKey(typed[0].toLatin1()) &&
            !point)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

bool Binder::BindChecked(int controlId, std::function<bool()> get, std::function<void(bool)> set) {
    auto* button = Control<QAbstractButton>(controlId);
    // Only a checkable button reports toggled, so a plain push button is counted as missing.
    if (!Note(controlId, button != nullptr && button->isCheckable()))
        return false;
    connect(button, &QAbstractButton::toggled, this, [this, controlId, set](bool on) {
        // Refresh's setChecked also emits toggled; without this check it would call set with the
        // value just read and emit Edited as though the user had changed it.
        if (refreshing_)
            return;
        set(on);
        emit Edited(controlId);
    });
    refreshers_.push_back([button = QPointer<QAbstractButton>(button), get] {
        if (button)
            button->setChecked(get());
    });
    return true;
}

bool Binder::BindIndex(int controlId, std::function<int()> get, std::function<void(int)> set) {
    auto* combo = Control<QComboBox>(controlId);
    if (!Note(controlId, combo != nullptr))
        return false;
    // currentIndexChanged also fires for setCurrentIndex in Refresh, which is why the refreshing_
    // check is needed here.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, controlId, set](int index) {
        if (refreshing_)
            return;
        set(index);
        emit Edited(controlId);
    });
    refreshers_.push_back([combo = QPointer<QComboBox>(combo), get] {
        if (combo)
            combo->setCurrentIndex(get());
    });
    return true;
}

bool Binder::BindValue(int controlId, std::function<int()> get, std::function<void(int)> set) {
    auto* spin = Control<QSpinBox>(controlId);
    if (!Note(controlId, spin != nullptr))
        return false;
    connect(spin, &QSpinBox::valueChanged, this, [this, controlId, set](int value) {
        if (refreshing_)
            return;
        set(value);
        emit Edited(controlId);
    });
    refreshers_.push_back([spin = QPointer<QSpinBox>(spin), get] {
        if (spin)
            spin->setValue(get());
    });
    return true;
}

void Binder::Refresh() {
    // Showing the model's values is not an edit: nothing goes back to the model.
    refreshing_ = true;
    for (const auto& refresh : refreshers_)
        refresh();
    refreshing_ = false;
}

bool Binder::SetInvalid(int controlId, bool invalid) {
    QWidget* control = Find(controlId);
    if (!control)
        return false;
    // A control already in the requested state is left alone, so its style sheet is not set again.
    if (control->property(kInvalidProperty).toBool() == invalid)
        return true;
    control->setProperty(kInvalidProperty, invalid);
    // The empty style sheet takes the red away; in either case any other style sheet the control
    // had is replaced.
    control->setStyleSheet(invalid ? QStringLiteral("background-color: #ff6060;") : QString());
    return true;
}

// Ids that are not found are listed by Missing and left out of the group. The BusyChanged
// connection is made only with the first group, and every later group is updated through it.
void Binder::DisableWhileBusy(JobRunner& jobs, std::initializer_list<int> controlIds,
                              std::function<bool()> enable) {
    BusyGroup group;
    group.enable = std::move(enable);
    for (int id : controlIds) {
        QWidget* control = Find(id);
        if (Note(id, control != nullptr))
            group.controls.emplace_back(control);
    }
    busyGroups_.push_back(std::move(group));
    if (busyGroups_.size() == 1)
        connect(&jobs, &JobRunner::BusyChanged, this, [this](bool busy) {
            busy_ = busy;
            UpdateEnabled();
        });
    // The runner may already be busy when the controls are bound, so the state is read now rather
    // than waiting for the next BusyChanged.
    busy_ = jobs.IsBusy();
    UpdateEnabled();
}

// A control is enabled only when no job runs and the group's predicate, if there is one, returns
// true. For example, in a group whose predicate is "not restricted", with no job running and the
// tab restricted, the control is disabled.
void Binder::UpdateEnabled() {
    for (const BusyGroup& group : busyGroups_) {
        const bool enabled = !busy_ && (!group.enable || group.enable());
        for (const QPointer<QWidget>& control : group.controls)
            if (control)
                control->setEnabled(enabled);
    }
}

}  // namespace kestrune
