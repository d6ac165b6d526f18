/*
 * Stores profile values through QSettings, in the native store or an INI file, after checking that
 * the store file can be used. Each constructor runs UnusableStoreReason on the files concerned.
 * When one fails, settings_ stays null, problem_ holds the reason, and every read and write goes
 * to memory_ instead. Otherwise reads and writes hold lock_ around QSettings, and each write syncs
 * at once.
 */
#include "profile/QtProfile.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

// Joins section and key into the QSettings path "section/key".
QString KeyOf(std::string_view section, std::string_view key) {
    return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + '/' +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The files the native store reads: the application's and the organisation's own, under the
// user's configuration folder. Elsewhere than on Unix the native store is not a file.
QStringList NativeFiles(const QString& organization, const QString& application) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Example: organisation A and application B give A/B.conf and A.conf under the generic
    // configuration folder.
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return {folder.filePath(organization + '/' + application + ".conf"),
            folder.filePath(organization + ".conf")};
#else
    Q_UNUSED(organization);
    Q_UNUSED(application);
    return {};
#endif
}

// A profile holds a few hundred short values; anything far larger is not one.
constexpr size_t kMaxStoreBytes = 4 * 1024 * 1024;

}  // namespace

std::string UnusableStoreReason(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link itself counts as present and goes on to
    // ReadRegularFile.
    const auto link = std::filesystem::symlink_status(path, ec);
    // Both an error and a missing entry land here. Only an error other than no-such-file makes the
    // store unusable.
    if (ec || !std::filesystem::exists(link)) {
        // Nothing there: the store is created on the first write.
        if (!ec || ec == std::errc::no_such_file_or_directory)
            return {};
        return "cannot look at " + path + ": " + ec.message();
    }
    std::string content;
    std::string error;
    // The file is read, up to kMaxStoreBytes, only to learn whether it can be used; its content is
    // dropped.
    if (!ReadRegularFile(path, kMaxStoreBytes, content, error))
        return error;
    return {};
}

namespace {

std::string ProblemLine(const std::string& reason) {
    return "Settings not used: " + reason + "; changes are kept for this run only";
}

}  // namespace

QtProfile::QtProfile(const QString& organization, const QString& application) {
    // The first unusable file ends the check and leaves the native store alone as a whole.
    for (const QString& file : NativeFiles(organization, application)) {
        const std::string reason = UnusableStoreReason(file.toStdString());
        if (!reason.empty()) {
            problem_ = ProblemLine(reason);
            break;
        }
    }
    if (problem_.empty()) {
        settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                organization, application);
        location_ = settings_->fileName();
    } else {
        // The first native file is given as the location of the store that was left alone.
        location_ = NativeFiles(organization, application).value(0);
    }
}

QtProfile::QtProfile(const IniFile& file) : location_(file.path) {
    const std::string reason = UnusableStoreReason(file.path.toStdString());
    if (!reason.empty())
        problem_ = ProblemLine(reason);
    else
        settings_ = std::make_unique<QSettings>(file.path, QSettings::IniFormat);
}

QtProfile::~QtProfile() = default;

QString QtProfile::Location() const {
    return location_;
}

std::string QtProfile::GetProfileString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
    // Without settings_, values are read from memory_.
    if (!settings_)
        return memory_.GetProfileString(section, key, defaultValue);
    std::lock_guard<std::mutex> guard(lock_);
    const QVariant value = settings_->value(KeyOf(section, key));
    // A missing key gives an invalid QVariant and so defaultValue. A stored empty text comes back
    // empty.
    if (!value.isValid())
        return std::string(defaultValue);
    return value.toString().toStdString();
}

int QtProfile::GetProfileInt(std::string_view section, std::string_view key,
                             int defaultValue) const {
    if (!settings_)
        return memory_.GetProfileInt(section, key, defaultValue);
    std::lock_guard<std::mutex> guard(lock_);
    const QVariant value = settings_->value(KeyOf(section, key));
    if (!value.isValid())
        return defaultValue;
    int parsed = defaultValue;
    // The stored value is read back as text and parsed. Text that ParseProfileInt rejects gives
    // defaultValue.
    return ParseProfileInt(value.toString().toStdString(), parsed) ? parsed : defaultValue;
}

bool QtProfile::WriteProfileString(std::string_view section, std::string_view key,
                                   std::string_view value) {
    if (!settings_) {
        memory_.WriteProfileString(section, key, value);
        // false tells the caller the value was kept in memory only.
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    settings_->setValue(KeyOf(section, key), Text(value));
    // Success is judged from status after sync, so a failed file write returns false.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool QtProfile::WriteProfileInt(std::string_view section, std::string_view key, int value) {
    if (!settings_) {
        memory_.WriteProfileInt(section, key, value);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    settings_->setValue(KeyOf(section, key), value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace kestrune
