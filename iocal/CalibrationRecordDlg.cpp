/*
 * Shows and saves the record of a calibration session. WriteCertificatePdf prints certificate HTML
 * to an A4 PDF in memory, then creates the target folder and writes the bytes to the file in one
 * call. CCalibrationRecordDlg shows where the record file is, the certificate itself, and where
 * its PDF went. Each location has a button that copies its path. The constructor only builds and
 * tags the widgets. Show fills them on each call and brings the window forward, so one dialog can
 * be reused for every record.
 */
#include "iocal/CalibrationRecordDlg.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "iocal/ValueDialogs.h"
#include "link/transport/RegularFile.h"

namespace kestrune::iocal {

bool WriteCertificatePdf(const std::string& html, const std::filesystem::path& file,
                         std::string& error) {
    // The PDF is built in memory first, so nothing reaches disk unless printing produced some
    // bytes.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and the document live in this inner block, so both are finished and destroyed
        // before the buffer's bytes are read below.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Calibration Certificate"));
        writer.setCreator(QStringLiteral("KestruneIoCal"));
        QTextDocument document;
        document.setHtml(QString::fromStdString(html));
        document.print(&writer);
    }
    const QByteArray bytes = buffer.data();
    // An empty buffer means printing produced nothing, and this is reported as a failure rather
    // than written out as an empty file.
    if (bytes.isEmpty()) {
        error = "the certificate could not be printed";
        return false;
    }
    std::error_code ec;
    // Missing parent folders are created first, so a fresh output folder works; a failure is
    // returned with the folder and the system's message.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot create " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    return WriteRegularFile(file.string(), std::string(bytes.constData(), bytes.size()), error);
}

CCalibrationRecordDlg::CCalibrationRecordDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Calibration Record"));
    recordPath_ = new QLabel;
    // Each control gets a numeric id through WithId, which lets code elsewhere find it by id, as
    // the demo tour does with FindControl.
    WithId(recordPath_, kRecordPath);
    certificatePath_ = new QLabel;
    WithId(certificatePath_, kCertificatePath);
    for (QLabel* label : {recordPath_, certificatePath_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
    }
    auto* copyRecord = new QPushButton(tr("Copy Path"));
    WithId(copyRecord, kCopyRecord);
    auto* copyCertificate = new QPushButton(tr("Copy Path"));
    WithId(copyCertificate, kCopyCertificate);
    copyRecord_ = copyRecord;
    copyCertificate_ = copyCertificate;
    // The copy buttons read recordFile_ and certificateFile_ when clicked, so they always copy
    // whatever the latest Show call stored.
    connect(copyRecord, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(recordFile_); });
    connect(copyCertificate, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(certificateFile_); });
    certificate_ = new QTextBrowser;
    WithId(certificate_, kCertificate);
    auto* close = new QPushButton(tr("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* recordRow = new QHBoxLayout;
    recordRow->addWidget(recordPath_, 1);
    recordRow->addWidget(copyRecord);
    auto* certificateRow = new QHBoxLayout;
    certificateRow->addWidget(certificatePath_, 1);
    certificateRow->addWidget(copyCertificate);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(recordRow);
    layout->addWidget(certificate_, 1);
    layout->addLayout(certificateRow);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(720, 640);
}

void CCalibrationRecordDlg::Show(const SRecordLocation& record, const std::string& html,
                                 const std::optional<std::filesystem::path>& pdf,
                                 const std::string& pdfProblem) {
    recordFile_ = QString::fromStdString(record.file.string());
    // When the record cannot be opened, the label shows the record's own explanatory text instead
    // of a path, and the copy button is disabled.
    recordPath_->setText(record.openable
                             ? tr("Every calibration is recorded in %1").arg(recordFile_)
                             : QString::fromStdString(record.text));
    copyRecord_->setEnabled(record.openable);
    certificate_->setHtml(QString::fromStdString(html));
    // Without a PDF the stored path is cleared and the label shows pdfProblem, the reason there is
    // no file.
    certificateFile_ = pdf ? QString::fromStdString(pdf->string()) : QString();
    certificatePath_->setText(pdf ? tr("The certificate is saved as %1").arg(certificateFile_)
                                  : QString::fromStdString(pdfProblem));
    copyCertificate_->setEnabled(pdf.has_value());
    // Calling raise() after show() brings an already open dialog to the front when Show is called
    // again.
    show();
    raise();
}

}  // namespace kestrune::iocal
