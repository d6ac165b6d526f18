#include "calibration/CalibrationLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "calibration/ValueEntry.h"

namespace kestrune {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;

// A text field: quoted when it holds a comma, a quote or a line end.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Number(float value) {
    std::string text = FormatValue(value);
    return text.substr(text.find_first_not_of(' '));
}

}  // namespace

CalibrationLog::CalibrationLog(std::filesystem::path folder, Now now)
    : folder_(std::move(folder)),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::string CalibrationLog::FormatLine(const SCalibrationEntry& entry,
                                       std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::ostringstream line;
    line << stamp << ',' << Field(entry.identity) << ',' << entry.revision << ','
         << Field(entry.input) << ',' << Field(entry.kind);
    for (const auto& point : entry.points) {
        line << ',' << Field(point.name) << ',' << Number(point.entry) << ','
             << (point.reading ? Number(*point.reading) : std::string());
    }
    line << ",after";
    for (float value : entry.after)
        line << ',' << Number(value);
    return line.str();
}

bool CalibrationLog::Append(const SCalibrationEntry& entry) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        return false;
    const std::filesystem::path file = File();
    std::string contents;
    if (std::filesystem::exists(file, ec)) {
        if (!std::filesystem::is_regular_file(file, ec) ||
            std::filesystem::file_size(file, ec) > kMaxFileBytes || ec)
            return false;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream text;
        text << in.rdbuf();
        contents = text.str();
    }
    if (contents.empty())
        contents = std::string(kHeader) + "\r\n";
    else if (contents.back() != '\n')
        contents += "\r\n";
    contents += FormatLine(entry, now_()) + "\r\n";

    const std::filesystem::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(contents.data(), static_cast<std::streamsize>(contents.size())) ||
            !out.flush()) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

SRecordLocation CalibrationLog::Locate() const {
    SRecordLocation where;
    std::error_code ec;
    where.file = std::filesystem::absolute(File(), ec);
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
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "KestruneIoCal";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "KestruneIoCal";
    return std::filesystem::current_path() / "KestruneIoCal";
}

}  // namespace kestrune
