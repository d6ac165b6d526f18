/*
 * Builds the printable calibration certificate as a single HTML string, and picks a free PDF file
 * name to print it to. CertificateHtml groups the log entries by device and writes one page per
 * device: a header table, then one section per entry through Channel. Channel uses the small
 * helpers Html, Unit, Cell and Result to escape free text, render units, fill missing readings and
 * colour the results. NewCertificateFile turns a timestamp into a compact name and adds a number
 * until no file or link of that name exists.
 */
#include "calibration/Certificate.h"

#include <cmath>
#include <ctime>
#include <sstream>
#include <system_error>
#include <utility>

#include "calibration/ValueEntry.h"

namespace kestrune {

namespace {

// Replaces each character on its own, so channel names and identities cannot open tags or end a
// quoted attribute. Input that is already escaped is escaped again: "&lt;" becomes "&amp;lt;".
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only the two temperature codes become entities. Any other unit is escaped and shown as written,
// so "mA" stays "mA".
std::string Unit(const std::string& unit) {
    if (unit == "degC")
        return "&deg;C";
    if (unit == "degF")
        return "&deg;F";
    return Html(unit);
}

// A reading that is absent shows as an em dash, so the table has no empty cells.
std::string Cell(const std::optional<float>& value) {
    return value ? ValueText(*value) : std::string("&mdash;");
}

// Pass and Fail each get their own colour, and any other result shares the third. The word itself
// comes from CheckResultText.
std::string Result(CheckResult result) {
    const char* colour = result == CheckResult::Pass   ? "#1b6e1b"
                         : result == CheckResult::Fail ? "#b00000"
                                                       : "#555555";
    return std::string("<b style=\"color:") + colour + "\">" + CheckResultText(result) + "</b>";
}

void Channel(std::ostringstream& out, const SCalibrationEntry& e) {
    out << "<h3>" << Html(e.channel) << ": " << Html(e.kind) << "</h3>\n"
        << "<p>Calibrated " << CalibrationLog::TimeText(e.time) << ". Unit " << Unit(e.unit);
    // A span of exactly 0 counts as unknown. Neither the span nor the percentage below is written,
    // which also keeps the division from running with a zero divisor.
    if (e.span != 0.0f)
        out << ", span " << ValueText(e.span);
    out << ", tolerance &plusmn;" << ValueText(e.tolerance) << ' ' << Unit(e.unit);
    if (e.span != 0.0f)
        out << " (" << ValueText(e.tolerance / std::fabs(e.span) * 100.0f) << " % of span)";
    out << ".<br>As found: " << Result(e.AsFound()) << " &nbsp; As left: " << Result(e.AsLeft())
        << "</p>\n"
        << "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n"
        << "<tr><th>Point</th><th>Reference</th><th>As found</th><th>Error</th>"
        << "<th>As-left reference</th><th>As left</th><th>Error</th></tr>\n";
    for (const SCalibrationPoint& p : e.points) {
        // The as-left reference cell is filled only when an as-left reading exists. It falls back
        // to the point's own reference when no separate as-left reference was recorded.
        out << "<tr><td>" << Html(p.name) << "</td><td align=\"right\">" << ValueText(p.reference)
            << "</td><td align=\"right\">" << Cell(p.asFound) << "</td><td align=\"right\">"
            << Cell(p.AsFoundError()) << "</td><td align=\"right\">"
            << (p.asLeft ? ValueText(p.asLeftReference.value_or(p.reference)) : "&mdash;")
            << "</td><td align=\"right\">" << Cell(p.asLeft) << "</td><td align=\"right\">"
            << Cell(p.AsLeftError()) << "</td></tr>\n";
    }
    out << "</table>\n";
}

}  // namespace

std::string CertificateHtml(const std::vector<SCalibrationEntry>& entries,
                            std::chrono::system_clock::time_point issued) {
    // One page per device, in the order the devices were first calibrated.
    using Device = std::tuple<std::string, int, int>;
    // A vector searched linearly, rather than a map, keeps the first-seen order of the devices. It
    // holds pointers into entries, which outlives every use of them here.
    std::vector<std::pair<Device, std::vector<const SCalibrationEntry*>>> devices;
    for (const SCalibrationEntry& e : entries) {
        // Entries share a page only when identity, revision and address all match. The same
        // identity at another address gets a page of its own.
        const Device device{e.identity, e.revision, e.address};
        auto found = devices.begin();
        while (found != devices.end() && found->first != device)
            ++found;
        if (found == devices.end())
            found = devices.insert(devices.end(), {device, {}});
        found->second.push_back(&e);
    }
    std::ostringstream out;
    out << "<html><body style=\"font-family: sans-serif; font-size: 10pt\">\n";
    // With no entries at all, a single explanatory page replaces the device pages.
    if (devices.empty())
        out << "<h2>Calibration Certificate</h2>\n<p>No calibration has been recorded in this "
               "run of the program.</p>\n";
    bool first = true;
    for (const auto& [device, list] : devices) {
        // Every page after the first starts with a page break, so each device prints on its own
        // sheet.
        out << "<div" << (first ? "" : " style=\"page-break-before: always\"") << ">\n"
            << "<h2>Calibration Certificate</h2>\n"
            << "<p>Kestrune wireless I/O client, calibrated with KestruneIoCal.</p>\n"
            << "<table cellpadding=\"2\">\n"
            << "<tr><td>Identity:</td><td><b>" << Html(std::get<0>(device)) << "</b></td></tr>\n"
            << "<tr><td>Revision:</td><td>" << std::get<1>(device) << "</td></tr>\n"
            << "<tr><td>Modbus address:</td><td>" << std::get<2>(device) << "</td></tr>\n"
            << "<tr><td>Issued:</td><td>" << CalibrationLog::TimeText(issued) << "</td></tr>\n"
            << "</table>\n"
            << "<p>Errors are the reading less the reference. A channel passes when every "
               "error lies within its tolerance.</p>\n";
        for (const SCalibrationEntry* e : list)
            Channel(out, *e);
        out << "<p>&nbsp;</p>\n<table cellpadding=\"6\">\n"
               "<tr><td>Calibrated by:</td><td>______________________________</td>"
               "<td>Date:</td><td>________________</td></tr>\n"
               "<tr><td>Signature:</td><td>______________________________</td>"
               "<td></td><td></td></tr>\n</table>\n</div>\n";
        first = false;
    }
    out << "</body></html>\n";
    return out.str();
}

std::filesystem::path NewCertificateFile(const std::filesystem::path& folder,
                                         std::chrono::system_clock::time_point t) {
    // Dropping the dashes and colons and turning the space into a dash gives "YYYYMMDD-HHMMSS".
    std::string stamp = CalibrationLog::TimeText(t);  // "YYYY-MM-DD HH:MM:SS"
    std::string compact;
    for (char c : stamp)
        if (c != '-' && c != ':')
            compact += c == ' ' ? '-' : c;
    const std::filesystem::path dir = folder / "certificates";
    std::filesystem::path file = dir / ("certificate-" + compact + ".pdf");
    std::error_code ec;
    // symlink_status does not follow links, so a link of that name also counts as taken. The first
    // candidate has no number; after it come "-2", "-3" and so on. The folder is not created here.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(file, ec)); ++n)
        file = dir / ("certificate-" + compact + "-" + std::to_string(n) + ".pdf");
    return file;
}

}  // namespace kestrune
