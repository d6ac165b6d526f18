#pragma once

#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <filesystem>
#include <optional>
#include <string>

#include "calibration/CalibrationLog.h"

namespace kestrune::iocal {

// Prints a certificate (CertificateHtml) to PDF with Qt's own PDF writer, A4, and writes the
// file whole. False with the reason in error.
bool WriteCertificatePdf(const std::string& html, const std::filesystem::path& file,
                         std::string& error);

// "Calibration Record" in the program's own viewer: where the record file is, with a button
// that copies its path, the certificate of this run's calibrations, and where its PDF was
// saved, with a button that copies that path.
class CCalibrationRecordDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRecordPath = 2111, kCopyRecord = 2112, kCertificatePath = 2113,
                         kCopyCertificate = 2114, kCertificate = 2115;
    explicit CCalibrationRecordDlg(QWidget* parent = nullptr);
    // record: the record file; html: the certificate; pdf: its file, or why there is none.
    void Show(const SRecordLocation& record, const std::string& html,
              const std::optional<std::filesystem::path>& pdf, const std::string& pdfProblem);

private:
    QLabel* recordPath_;
    QLabel* certificatePath_;
    QWidget* copyRecord_;
    QWidget* copyCertificate_;
    QTextBrowser* certificate_;
    QString recordFile_, certificateFile_;
};

}  // namespace kestrune::iocal
