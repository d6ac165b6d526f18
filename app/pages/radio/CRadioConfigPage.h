#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "app/pages/Binder.h"
#include "radio/RadioConfigForm.h"

namespace Ui {
class RadioConfigPage;
}

class QLabel;

namespace kestrune {

class MessageBoxes;

// The radio form (dialog 11235): a thin view of radio::RadioConfigForm. Every change of a
// control goes to the form's values; the form's rules decide what is enabled, shown and red.
class CRadioConfigPage : public QWidget {
    Q_OBJECT
public:
    CRadioConfigPage(radio::RadioConfigForm& form, MessageBoxes& messages,
                     QWidget* parent = nullptr);
    ~CRadioConfigPage() override;

    // Shows the form's values and applies its rules to the controls.
    void ShowValues();
    Binder& Controls() { return *binder_; }

signals:
    // The rules' result changed (validity, the View EEPROM button's state).
    void StatesChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Bind();
    void OnEdited(int controlId);
    void ApplyStates();

    radio::RadioConfigForm& form_;
    MessageBoxes& messages_;
    std::unique_ptr<Ui::RadioConfigPage> ui_;
    std::unique_ptr<Binder> binder_;
    std::map<int, std::string> typed_;      // what a byte edit holds when it is not a number
    std::map<QWidget*, QLabel*> captions_;  // a field's caption label (its buddy is the field)
};

}  // namespace kestrune
