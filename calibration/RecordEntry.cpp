/*
 * Builds calibration record entries, stores them and reports on them. NewRecordEntry fills the
 * fields taken from the device, AddToRecord appends an entry to the optional log, and
 * AsLeftVerdict turns an entry's as-left results into the text shown to the technician.
 */
#include "calibration/RecordEntry.h"

#include "calibration/ValueEntry.h"

namespace kestrune {

SCalibrationEntry NewRecordEntry(const CWioDevice& device, const std::string& channel,
                                 const std::string& kind, const std::string& unit) {
    SCalibrationEntry entry;
    entry.identity = device.IdentityText();
    entry.revision = device.RevisionNumber();
    // Taken from the link's current settings, so this is the address in use when the entry is
    // made.
    entry.address = device.Link().GetSettings().slaveAddress;
    entry.channel = channel;
    entry.kind = kind;
    entry.unit = unit;
    return entry;
}

void AddToRecord(CalibrationLog* log, const SCalibrationEntry& entry, CalStatus& status) {
    // Without a log, recording is off, and nothing is said.
    if (!log)
        return;
    std::string why;
    if (!log->Append(entry, &why))
        status.Message("ERROR: Calibration Record Not Saved: " + why);
}

std::string AsLeftVerdict(const SCalibrationEntry& entry) {
    std::string text = "As-left check of " + entry.channel + ": " +
                       CheckResultText(entry.AsLeft()) + ", tolerance +/-" +
                       ValueText(entry.tolerance) + " " + entry.unit;
    for (const SCalibrationPoint& p : entry.points) {
        const std::optional<float> error = p.AsLeftError();
        // Points with no as-left error are skipped, and only the points outside the tolerance get
        // a line.
        if (error && !entry.WithinTolerance(*error))
            text += "\nThe " + p.name + " point reads " + ValueText(*error) + " off.";
    }
    return text;
}

}  // namespace kestrune
