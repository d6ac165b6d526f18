/*
 * Builds the two small dialogs of the program. CComDiagDlg fills its port list, search check boxes
 * and read-only Modbus fields from CComDiagModel when it is built. Only accept writes back,
 * pushing the port and both flags into the model and then calling its Ok before closing. Cancel
 * leaves the model untouched. CAboutDlg shows only the program name, the version text and an OK
 * button.
 */
#include "iocal/Dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "iocal/ValueDialogs.h"

namespace kestrune::iocal {

CComDiagDlg::CComDiagDlg(CComDiagModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(tr("Com Parameters"));
    // The dialog itself carries an id as the controlId property, alongside the per-control ids
    // given by WithId.
    setProperty("controlId", kDialogId);
    port_ = new QComboBox;
    WithId(port_, kPort);
    for (const std::string& entry : model.PortEntries())
        port_->addItem(QString::fromStdString(entry));
    // The combo starts on the model's selected index, which must match an entry listed from
    // PortEntries.
    port_->setCurrentIndex(model.SelectedPort());
    autoPort_ = new QCheckBox(tr("Auto-search Available PC Ports"));
    WithId(autoPort_, kAutoPort);
    autoPort_->setChecked(model.AutoPort());
    autoBaud_ = new QCheckBox(tr("Auto-search Baud Rates"));
    WithId(autoBaud_, kAutoBaud);
    autoBaud_->setChecked(model.AutoBaud());
    // The auto-baud box is hidden yet still created and checked from the model. Its state is
    // therefore written back unchanged by accept.
    autoBaud_->hide();

    auto* modbus = new QGroupBox(tr("Modbus Interface"));
    auto* grid = new QGridLayout(modbus);
    // Each row pairs a label with the id and text of a read-only field, ids 1061 to 1068 in the
    // same order as the layout.
    const std::pair<const char*, std::pair<int, std::string>> rows[] = {
        {"Address:", {1061, model.AddressText()}},    {"Mode:", {1062, model.ModeText()}},
        {"Data Bits:", {1063, model.DataBitsText()}}, {"Baud Rate:", {1064, model.BaudText()}},
        {"Stop Bits:", {1065, model.StopBitsText()}}, {"Parity:", {1066, model.ParityText()}},
        {"Revision:", {1067, model.RevisionText()}},  {"Units:", {1068, model.UnitsText()}},
    };
    int r = 0;
    for (const auto& [label, control] : rows) {
        auto* text = new QLineEdit(QString::fromStdString(control.second));
        text->setReadOnly(true);
        WithId(text, control.first);
        // tr is applied to each label, so the row captions can be translated like the other texts.
        grid->addWidget(new QLabel(tr(label)), r, 0);
        grid->addWidget(text, r, 1);
        ++r;
    }
    auto* ok = new QPushButton(tr("OK"));
    WithId(ok, kOk);
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"));
    WithId(cancel, kCancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(tr("PC Port:")));
    portRow->addWidget(port_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(portRow);
    layout->addWidget(autoPort_);
    layout->addWidget(autoBaud_);
    layout->addWidget(modbus);
    layout->addLayout(buttons);
}

void CComDiagDlg::accept() {
    // The model is updated before Ok is called, so Ok sees the port and flags chosen here.
    model_.SelectPort(port_->currentIndex());
    model_.SetAutoPort(autoPort_->isChecked());
    model_.SetAutoBaud(autoBaud_->isChecked());
    model_.Ok();
    // The base accept runs only after the model has been saved, so the caller sees an accepted
    // dialog with the model already updated.
    QDialog::accept();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About KestruneIoCal"));
    setProperty("controlId", kDialogId);
    auto* ok = new QPushButton(tr("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("KestruneIoCal")));
    layout->addWidget(new QLabel(QString::fromLatin1(kVersionText)));
    layout->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace kestrune::iocal
