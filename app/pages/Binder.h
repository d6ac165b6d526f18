#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrune {

class JobRunner;

// Ties a page's controls, found by their "controlId", to the values of the page's Qt-free
// model: what the user changes goes to the model at once (through set), and Refresh shows the
// model's values again (after a read, a load, or a rule that changed other fields) without
// sending them back. The view stays thin: it binds once and calls Refresh.
//
// Supported controls: QLineEdit (text), QCheckBox and other checkable buttons (checked),
// QComboBox (current index), QSpinBox (value). A Bind call for an id the page lacks, or on a
// control of another kind, returns false and the id is listed by Missing.
class Binder : public QObject {
    Q_OBJECT
public:
    explicit Binder(QWidget* root, QObject* parent = nullptr);

    // The control with that id under the root, as W; null when absent or of another kind.
    template <class W>
    W* Control(int controlId) const {
        return qobject_cast<W*>(Find(controlId));
    }

    bool BindText(int controlId, std::function<std::string()> get,
                  std::function<void(const std::string&)> set);
    bool BindChecked(int controlId, std::function<bool()> get, std::function<void(bool)> set);
    bool BindIndex(int controlId, std::function<int()> get, std::function<void(int)> set);
    bool BindValue(int controlId, std::function<int()> get, std::function<void(int)> set);

    // Shows every bound value from the model. An edit's text is set only when the model's
    // differs, so an edit the user is typing in keeps its caret.
    void Refresh();

    // A numeric edit: keys that type anything but a decimal digit are dropped (backspace,
    // delete and the caret keys work; pasted text is not filtered, the model flags it).
    // decimalPoint: the edit takes a decimal point too (a voltage).
    bool DigitsOnly(int controlId, bool decimalPoint = false);

    // Marks a control as holding an invalid entry (shown red, as the pages flag bad values
    // rather than refuse them); false when the id is absent.
    bool SetInvalid(int controlId, bool invalid);
    static constexpr const char* kInvalidProperty = "invalidEntry";

    // Keeps these controls disabled while the job runner runs a job (device work must not
    // start twice); enable reports whether the page itself wants them enabled now.
    void DisableWhileBusy(JobRunner& jobs, std::initializer_list<int> controlIds,
                          std::function<bool()> enable = {});
    // Applies the busy rule again, after the page's own wish changed.
    void UpdateEnabled();

    // Ids a Bind or DisableWhileBusy call asked for that the page does not have (or not of a
    // bound kind).
    const std::vector<int>& Missing() const { return missing_; }

signals:
    // The user changed a bound control; the model has the new value.
    void Edited(int controlId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Find(int controlId) const;
    bool Note(int controlId, bool found);

    QPointer<QWidget> root_;
    std::vector<std::function<void()>> refreshers_;
    std::vector<QObject*> digitsOnly_;
    std::vector<QObject*> decimalPoint_;
    std::vector<int> missing_;
    bool refreshing_ = false;

    struct BusyGroup {
        std::vector<QPointer<QWidget>> controls;
        std::function<bool()> enable;
    };
    std::vector<BusyGroup> busyGroups_;
    bool busy_ = false;
};

}  // namespace kestrune
