#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/CalibrationLog.h"

namespace kestrune {

// The printable calibration certificate of a run's calibrations: for each device (identity,
// revision, address) a page with every channel calibrated, its date, unit, span and tolerance,
// the as-found and as-left result and, per point, the reference, the readings as found and as
// left and their errors, and lines for the technician's name and signature. Given as HTML for
// a rich-text document, which the program prints to PDF and shows in its own viewer.
std::string CertificateHtml(const std::vector<SCalibrationEntry>& entries,
                            std::chrono::system_clock::time_point issued);

// A new file name for a certificate issued at t: "certificate-YYYYMMDD-HHMMSS.pdf" in the
// folder "certificates" of folder, with "-2", "-3", ... when that name is taken.
std::filesystem::path NewCertificateFile(const std::filesystem::path& folder,
                                         std::chrono::system_clock::time_point t);

}  // namespace kestrune
