/*
 * Builds one family's System Config page from the shared SystemConfigPage form, hiding, showing
 * and enabling controls once in the constructor from the family's FamilyTraits. Bind ties each
 * control id to getter and setter lambdas on the SystemConfigModel through a Binder. A user edit
 * reaches the model through its setter, then Binder::Edited triggers RefreshControls and this
 * page's Edited signal. RefreshControls redraws everything from the model: bound values, read-only
 * labels, the routing picture, the enabling that the model's rules compute, the invalid marks in
 * ShowColours and the restricted-level access in ApplyAccess.
 */
#include "app/pages/sysconfig/CSystemConfigPageBase.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "app/pages/Binder.h"
#include "device/UserInterface.h"
#include "sysconfig/FamilyTraits.h"
#include "sysconfig/RoutingPictures.h"
#include "ui_SystemConfigPage.h"

namespace kestrune {

namespace ids = sysconfig_ids;

CSystemConfigPageBase::CSystemConfigPageBase(SystemConfigModel& page, MessageBoxes& messages,
                                             QWidget* parent)
    : QWidget(parent), page_(page), messages_(messages), ui_(new Ui::SystemConfigPage) {
    ui_->setupUi(this);
    const FamilyTraits& traits = page_.Traits();
    setProperty("controlId", traits.dialogId);

    ui_->routingList->clear();
    for (const char* item : traits.routingItems)
        ui_->routingList->addItem(QString::fromLatin1(item));
    // Families 2 to 4 choose the routing with "Select"; their list stays hidden.
    ui_->routingList->setVisible(!traits.routingBySelect);
    ui_->selectCaption->setVisible(traits.routingBySelect);
    ui_->selectSpin->setVisible(traits.routingBySelect);
    // Select runs from 0 to one less than the number of routings; e.g. 6 routings give 0 to 5.
    ui_->selectSpin->setMaximum(traits.RoutingCount() - 1);
    ui_->portGroup->setTitle(QString::fromLatin1(traits.portGroupTitle));
    // Index 0, 1 and 2 of portTypeUsable match the portType values 0, 1 and 2 that Bind gives
    // these three buttons.
    ui_->rs232Button->setEnabled(traits.portTypeUsable[0]);
    ui_->rs422Button->setEnabled(traits.portTypeUsable[1]);
    ui_->rs485Button->setEnabled(traits.portTypeUsable[2]);
    ui_->snoopCheck->setVisible(traits.hasSnoop);
    ui_->batteryGroup->setVisible(traits.hasBattery);
    ui_->modbusGroup->setVisible(traits.hasModbus);
    ui_->timeoutGroup->setVisible(traits.hasModbus);
    for (QWidget* w :
         {static_cast<QWidget*>(ui_->ioLabel), static_cast<QWidget*>(ui_->ioRevision),
          static_cast<QWidget*>(ui_->eepromCaption), static_cast<QWidget*>(ui_->eepromCount)})
        w->setVisible(traits.hasModbus);
    // Only the family 3 page follows the Modbus rate with the maintenance rate.
    ui_->maintBaudList->setEnabled(!traits.hasModbus);
    // The up-downs show no number of their own: only their arrows, whole.
    for (QSpinBox* spin : {ui_->sleepSpin, ui_->wakeSpin}) {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        // The spin box's width comes from its up arrow's width (at least 16) plus both frames and
        // 2; e.g. an arrow 14 wide with a frame of 2 gives 16 + 4 + 2 = 22 pixels.
        const int arrows =
            spin->style()
                ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
                .width();
        spin->setFixedWidth(std::max(arrows, 16) +
                            2 * spin->style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth) + 2);
        // Its value is only a step that goes back to 0 at once: nothing to read there.
        QPalette palette = spin->palette();
        palette.setColor(QPalette::Text, Qt::transparent);
        spin->setPalette(palette);
    }

    ui_->routingList->setToolTip(QString::fromLatin1(kRoutingToolTip));
    ui_->routingPicture->setToolTip(QString::fromLatin1(kPictureToolTip));
    ui_->hostTimeoutEdit->setToolTip(QString::fromLatin1(Uint16EditModel::kRangeToolTip));
    ui_->addressEdit->setToolTip(QString::fromStdString(page_.address.RangeToolTip()));
    // A mouse press on the parity list reaches eventFilter, which calls the model before the list
    // opens.
    ui_->parityList->installEventFilter(this);

    // Bind must run first, because DigitsOnly and RefreshControls both use binder_, which is null
    // until Bind sets it.
    Bind();
    // Numeric edits take digits only from the keyboard.
    binder_->DigitsOnly(ids::kModbusAddress);
    binder_->DigitsOnly(ids::kHostTimeout);
    binder_->DigitsOnly(ids::kSleepEdit, true);
    binder_->DigitsOnly(ids::kWakeEdit, true);
    RefreshControls();
}

CSystemConfigPageBase::~CSystemConfigPageBase() = default;

void CSystemConfigPageBase::Bind() {
    // The Binder is parented to the page, so Qt deletes it together with the page.
    binder_ = new Binder(this, this);
    // Every lambda captures the model by reference, so the model must outlive the page.
    SystemConfigModel& m = page_;
    binder_->BindIndex(
        ids::kRoutingList, [&m] { return m.routing; }, [&m](int i) { m.routing = i; });
    // A negative routing (none chosen) shows as 0, and a new spin value is passed on as a step
    // from the shown value; e.g. a routing of 2 spun to 3 calls StepRouting(1), and a routing of
    // -1 spun to 1 calls StepRouting(1).
    binder_->BindValue(
        ids::kSelectSpin, [&m] { return m.routing < 0 ? 0 : m.routing; },
        [&m](int v) { m.StepRouting(v - (m.routing < 0 ? 0 : m.routing)); });
    const int radios[3] = {ids::kRs232, ids::kRs422, ids::kRs485};
    for (int type = 0; type < 3; ++type) {
        // Only a button being checked writes to the model, so the false from the button being
        // unchecked never overwrites the new type.
        binder_->BindChecked(
            radios[type], [&m, type] { return m.portType == type; },
            [&m, type](bool on) {
                if (on)
                    m.portType = type;
            });
    }
    binder_->BindIndex(
        ids::kMaintBaudList, [&m] { return m.maintBaud; }, [&m](int i) { m.maintBaud = i; });
    binder_->BindChecked(
        ids::kSnoopCheck, [&m] { return m.snoop == 1; }, [&m](bool on) { m.snoop = on ? 1 : 0; });
    binder_->BindText(
        ids::kSleepEdit, [&m] { return m.SleepText(); },
        [&m](const std::string& t) { m.TypeSleep(t); });
    binder_->BindText(
        ids::kWakeEdit, [&m] { return m.WakeText(); },
        [&m](const std::string& t) { m.TypeWake(t); });
    // The battery up-downs report a step and go back to 0.
    binder_->BindValue(
        ids::kSleepSpin, [] { return 0; }, [&m](int step) { m.StepSleep(step); });
    binder_->BindValue(
        ids::kWakeSpin, [] { return 0; }, [&m](int step) { m.StepWake(step); });
    // Families without Modbus bind none of the Modbus controls and connect Edited here before
    // returning, so each page connects Edited exactly once.
    if (!page_.Traits().hasModbus) {
        connect(binder_, &Binder::Edited, this, [this] {
            RefreshControls();
            emit Edited();
        });
        return;
    }
    // A local reference lets the parity and stop-bits setters capture the message boxes, which
    // they pass to the model, by reference.
    MessageBoxes& messages = messages_;
    binder_->BindIndex(
        ids::kModbusBaud, [&m] { return m.modbusBaud; }, [&m](int i) { m.modbusBaud = i; });
    binder_->BindIndex(
        ids::kModbusMode, [&m] { return m.modbusMode; }, [&m](int i) { m.ChooseMode(i); });
    binder_->BindIndex(
        ids::kModbusDataBits, [&m] { return m.dataBits; }, [&m](int i) { m.ChooseDataBits(i); });
    binder_->BindIndex(
        ids::kModbusParity, [&m] { return m.parity; },
        [&m, &messages](int i) { m.ChooseParity(i, messages); });
    binder_->BindIndex(
        ids::kModbusStopBits, [&m] { return m.stopBits; },
        [&m, &messages](int i) { m.ChooseStopBits(i, messages); });
    binder_->BindIndex(
        ids::kFactoryUnits, [&m] { return m.units; }, [&m](int i) { m.units = i; });
    binder_->BindText(
        ids::kModbusAddress, [&m] { return m.address.Text(); },
        [&m](const std::string& t) { m.address.SetText(t); });
    binder_->BindText(
        ids::kHostTimeout, [&m] { return m.hostTimeout.Text(); },
        [&m](const std::string& t) { m.hostTimeout.SetText(t); });
    connect(binder_, &Binder::Edited, this, [this] {
        RefreshControls();
        emit Edited();
    });
}

// The picture number depends on the family, the routing and the restricted level, so SetRestricted
// must refresh the page.
int CSystemConfigPageBase::PictureNumber() const {
    return RoutingPictureNumber(page_.FamilyIndex(), page_.routing, restricted_);
}

void CSystemConfigPageBase::RefreshControls() {
    // The bound values are refreshed first; the labels, picture, enabling and colours follow from
    // the same model state.
    binder_->Refresh();
    auto latin1 = [](const std::string& text) { return QString::fromLatin1(text.c_str()); };
    ui_->productLabel->setText(latin1(page_.product));
    ui_->partNumberLabel->setText(latin1(page_.partNumber));
    ui_->revisionLabel->setText(latin1(page_.revision));
    ui_->ioLabel->setText(latin1(page_.ioLabel));
    ui_->ioRevision->setText(latin1(page_.ioRevision));
    ui_->eepromCount->setText(latin1(page_.eepromWrites));
    ui_->routingPicture->SetPicture(PictureNumber());
    // Only Modbus families have these lists, so their enabling is left alone on other pages.
    if (page_.Traits().hasModbus) {
        // The maintenance rate shown follows the Modbus rate on this page.
        ui_->dataBitsList->setEnabled(page_.DataBitsEnabled());
        ui_->parityList->setEnabled(page_.ParityEnabled());
        ui_->unitsList->setEnabled(page_.UnitsEnabled());
    }
    ShowColours();
    ApplyAccess();
}

// The sleep and wake edits are marked on every family; the Modbus fields return early on families
// that do not have them.
void CSystemConfigPageBase::ShowColours() {
    binder_->SetInvalid(ids::kSleepEdit, page_.SleepInvalid());
    binder_->SetInvalid(ids::kWakeEdit, page_.WakeInvalid());
    if (!page_.Traits().hasModbus)
        return;
    binder_->SetInvalid(ids::kModbusAddress, page_.address.IsInvalid());
    binder_->SetInvalid(ids::kHostTimeout, page_.hostTimeout.IsInvalid());
    binder_->SetInvalid(ids::kModbusBaud, SystemConfigModel::ListInvalid(page_.modbusBaud, 8));
    binder_->SetInvalid(ids::kModbusDataBits, SystemConfigModel::ListInvalid(page_.dataBits, 2));
    binder_->SetInvalid(ids::kModbusParity, SystemConfigModel::ListInvalid(page_.parity, 3));
    binder_->SetInvalid(ids::kModbusStopBits, SystemConfigModel::ListInvalid(page_.stopBits, 2));
}

void CSystemConfigPageBase::SetRestricted(bool restricted) {
    restricted_ = restricted;
    RefreshControls();
}

// When routing is usable, family 1 uses its list and families 2 to 4 use Select; the Select box is
// enabled on family 1 too, but it stays hidden there.
void CSystemConfigPageBase::ApplyAccess() {
    const bool usable = page_.RoutingEnabled(restricted_);
    // Families 2 to 4 choose with "Select" only; family 1 with the list.
    ui_->routingList->setEnabled(usable && !page_.Traits().routingBySelect);
    ui_->selectSpin->setEnabled(usable);
    if (page_.Traits().hasModbus) {
        ui_->eepromCaption->setVisible(page_.EepromWritesShown(restricted_));
        ui_->eepromCount->setVisible(page_.EepromWritesShown(restricted_));
    }
}

// The press is always passed on to the base class, so the list still opens after the model is
// called.
bool CSystemConfigPageBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->parityList && event->type() == QEvent::MouseButtonPress)
        page_.OpenParityList();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune
