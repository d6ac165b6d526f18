#pragma once

#include <string>

#include "calibration/CalStatus.h"
#include "calibration/CalibrationLog.h"
#include "calibration/WioDevice.h"

namespace kestrune {

// The record's entry for a calibration of one channel of the device as it is connected now:
// its identity as people read it, revision and Modbus address. The caller adds span,
// tolerance and points.
SCalibrationEntry NewRecordEntry(const CWioDevice& device, const std::string& channel,
                                 const std::string& kind, const std::string& unit);

// Adds the entry to the record when there is one; a record that cannot be written is told in
// a box with the reason.
void AddToRecord(CalibrationLog* log, const SCalibrationEntry& entry, CalStatus& status);

// What the technician is told after an as-left check: "As-left check of AI 1: PASS, tolerance
// +/-0.500 eng. units", then a line for each point off by more than the tolerance.
std::string AsLeftVerdict(const SCalibrationEntry& entry);

}  // namespace kestrune
