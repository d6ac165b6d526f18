#pragma once

#include <QWidget>
#include <memory>

#include "sysconfig/SystemConfigModel.h"

namespace Ui {
class SystemConfigPage;
}

namespace kestrune {

class Binder;
class MessageBoxes;

// One family page of the System Config tab: the controls of resources/ui/SystemConfigPage.ui
// over the family's SystemConfigModel. Controls the family does not have are hidden; every
// rule lives in the model, the page only shows it and hands it what the user does.
class CSystemConfigPageBase : public QWidget {
    Q_OBJECT
public:
    // page and messages outlive the widget.
    CSystemConfigPageBase(SystemConfigModel& page, MessageBoxes& messages,
                          QWidget* parent = nullptr);
    ~CSystemConfigPageBase() override;

    SystemConfigModel& Model() { return page_; }
    int FamilyIndex() const { return page_.FamilyIndex(); }

    // Shows the model's values again, with the enabling, picture and colours they call for.
    void RefreshControls();
    void SetRestricted(bool restricted);
    int PictureNumber() const;

signals:
    // The user changed a value.
    void Edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Bind();
    void ApplyAccess();
    void ShowColours();

    SystemConfigModel& page_;
    MessageBoxes& messages_;
    std::unique_ptr<Ui::SystemConfigPage> ui_;
    Binder* binder_ = nullptr;
    bool restricted_ = false;
};

// The four family pages; they differ only by the family their model serves.
class CSystemConfigPage1 : public CSystemConfigPageBase {
    Q_OBJECT
public:
    using CSystemConfigPageBase::CSystemConfigPageBase;
};
class CSystemConfigPage2 : public CSystemConfigPageBase {
    Q_OBJECT
public:
    using CSystemConfigPageBase::CSystemConfigPageBase;
};
class CSystemConfigPage3 : public CSystemConfigPageBase {
    Q_OBJECT
public:
    using CSystemConfigPageBase::CSystemConfigPageBase;
};
class CSystemConfigPage4 : public CSystemConfigPageBase {
    Q_OBJECT
public:
    using CSystemConfigPageBase::CSystemConfigPageBase;
};

}  // namespace kestrune
