/*
 * Turns completed calibrations into CSV record lines, judges each entry's as-found and as-left
 * results against its tolerance, and appends lines to the record file. Append reads the existing
 * file whole, makes sure it ends with a line end and that its last header is the current one,
 * stamps the entry with the injected clock and writes all the contents back. Only after that write
 * succeeds does the entry join the session list. A point's error is its reading minus its
 * reference.
 */
#include "calibration/CalibrationLog.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <system_error>

#include "calibration/ValueEntry.h"
#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

// The most bytes Append passes to ReadRegularFile when it reads the existing record back.
constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

// A text field: quoted when it holds a comma, a quote or a line end.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Each embedded quote is doubled inside the surrounding quotes, so a"b becomes "a""b".
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Number(const std::optional<float>& value) {
    return value ? ValueText(*value) : std::string();
}

std::optional<float> Difference(const std::optional<float>& reading, float reference) {
    if (!reading)
        return std::nullopt;
    return *reading - reference;
}

CheckResult Check(const SCalibrationEntry& entry,
                  std::optional<float> (SCalibrationPoint::*error)() const) {
    // An entry with no points is not taken rather than passed.
    if (entry.points.empty())
        return CheckResult::NotTaken;
    bool pass = true;
    for (const SCalibrationPoint& point : entry.points) {
        const std::optional<float> e = (point.*error)();
        // One point without the reading makes the whole check not taken, even when an earlier
        // point already failed.
        if (!e)
            return CheckResult::NotTaken;
        pass = pass && entry.WithinTolerance(*e);
    }
    return pass ? CheckResult::Pass : CheckResult::Fail;
}

// The last header line of a record file, without its line end.
std::string LastHeader(const std::string& contents) {
    std::string header;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Date Time,", 0) == 0)
            header = line;
    }
    return header;
}

}  // namespace

std::optional<float> SCalibrationPoint::AsFoundError() const {
    return Difference(asFound, reference);
}

std::optional<float> SCalibrationPoint::AsLeftError() const {
    // The as-left reference applies when one was set; otherwise the original reference does.
    return Difference(asLeft, asLeftReference.value_or(reference));
}

const char* CheckResultText(CheckResult result) {
    switch (result) {
        case CheckResult::Pass:
            return "PASS";
        case CheckResult::Fail:
            return "FAIL";
        case CheckResult::NotTaken:
            break;
    }
    return "NOT TAKEN";
}

float SCalibrationTolerance::OfSpan(float span) const {
    return std::fabs(span) * percentOfSpan / 100.0f;
}

float SCalibrationTolerance::Rtd(bool fahrenheit) const {
    return fahrenheit ? rtdCelsius * 1.8f : rtdCelsius;
}

bool SCalibrationEntry::WithinTolerance(float error) const {
    // Both values go through ValueText and back, so they are compared at the digits the record
    // shows rather than at full float precision.
    return std::fabs(ParseEntry(ValueText(error))) <= std::fabs(ParseEntry(ValueText(tolerance)));
}

CheckResult SCalibrationEntry::AsFound() const {
    return Check(*this, &SCalibrationPoint::AsFoundError);
}

CheckResult SCalibrationEntry::AsLeft() const {
    return Check(*this, &SCalibrationPoint::AsLeftError);
}

CalibrationLog::CalibrationLog(std::filesystem::path folder, SCalibrationTolerance tolerance,
                               Now now)
    : folder_(std::move(folder)),
      tolerance_(tolerance),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::string CalibrationLog::TimeText(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
#ifdef _WIN32
    // localtime_s takes its arguments in the opposite order to localtime_r.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

std::string CalibrationLog::FormatLine(const SCalibrationEntry& entry) {
    std::ostringstream line;
    line << TimeText(entry.time) << ',' << Field(entry.identity) << ',' << entry.revision << ','
         << entry.address << ',' << Field(entry.channel) << ',' << Field(entry.kind) << ','
         << Field(entry.unit) << ',' << ValueText(entry.span) << ',' << ValueText(entry.tolerance)
         << ',' << CheckResultText(entry.AsFound()) << ',' << CheckResultText(entry.AsLeft());
    // Each point adds seven columns, so lines with different point counts have different lengths.
    // The as-left reference column stays empty when there is no as-left reading.
    for (const SCalibrationPoint& p : entry.points) {
        line << ',' << Field(p.name) << ',' << ValueText(p.reference) << ',' << Number(p.asFound)
             << ',' << Number(p.AsFoundError()) << ','
             << (p.asLeft ? ValueText(p.asLeftReference.value_or(p.reference)) : std::string())
             << ',' << Number(p.asLeft) << ',' << Number(p.AsLeftError());
    }
    return line.str();
}

bool CalibrationLog::Append(SCalibrationEntry entry, std::string* error) {
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        return fail("cannot create " + folder_.string() + ": " + ec.message());
    const std::string file = File().string();
    std::string contents;
    // The file is read only when something exists at the path (symlink_status does not follow a
    // link); when nothing exists, the contents start empty.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
        !ReadRegularFile(file, kMaxFileBytes, contents, why))
        return fail(why);
    // Without this, the new line would be joined onto a last line that lacks its line end.
    if (!contents.empty() && contents.back() != '\n')
        contents += "\r\n";
    // Both an empty file and one whose last header is of an older layout get the current header
    // before the new line; older lines are kept as they are.
    if (LastHeader(contents) != kHeader)
        contents += std::string(kHeader) + "\r\n";
    // The time the caller set is overwritten by the clock.
    entry.time = now_();
    contents += FormatLine(entry) + "\r\n";
    if (!WriteRegularFile(file, contents, why))
        return fail(why);
    session_.push_back(std::move(entry));
    return true;
}

SRecordLocation CalibrationLog::Locate() const {
    SRecordLocation where;
    std::error_code ec;
    where.file = std::filesystem::absolute(File(), ec);
    // When absolute fails, the path relative to the folder is used instead.
    if (ec)
        where.file = File();
    const auto status = std::filesystem::status(where.file, ec);
    if (status.type() == std::filesystem::file_type::regular) {
        where.openable = true;
    } else if (status.type() == std::filesystem::file_type::not_found || ec) {
        where.text = "No calibration has been recorded yet. The record will be kept in " +
                     where.file.string();
    } else {
        where.text = "The calibration record " + where.file.string() + " is not a file";
    }
    return where;
}

std::filesystem::path CalibrationLog::DefaultFolder() {
    // An empty XDG_DATA_HOME or HOME counts as unset, so the next choice is tried.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "KestruneIoCal";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "KestruneIoCal";
    return std::filesystem::current_path() / "KestruneIoCal";
}

}  // namespace kestrune
