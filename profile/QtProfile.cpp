#include "profile/QtProfile.h"

namespace kestrune {

namespace {

QString KeyOf(std::string_view section, std::string_view key) {
    return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + '/' +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtProfile::QtProfile(const QString& organization, const QString& application)
    : settings_(QSettings::NativeFormat, QSettings::UserScope, organization, application) {}

QtProfile::QtProfile(const IniFile& file) : settings_(file.path, QSettings::IniFormat) {}

QString QtProfile::Location() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_.fileName();
}

std::string QtProfile::GetProfileString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
    std::lock_guard<std::mutex> guard(lock_);
    const QVariant value = settings_.value(KeyOf(section, key));
    if (!value.isValid())
        return std::string(defaultValue);
    return value.toString().toStdString();
}

int QtProfile::GetProfileInt(std::string_view section, std::string_view key,
                             int defaultValue) const {
    std::lock_guard<std::mutex> guard(lock_);
    const QVariant value = settings_.value(KeyOf(section, key));
    if (!value.isValid())
        return defaultValue;
    int parsed = defaultValue;
    return ParseProfileInt(value.toString().toStdString(), parsed) ? parsed : defaultValue;
}

bool QtProfile::WriteProfileString(std::string_view section, std::string_view key,
                                   std::string_view value) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.setValue(KeyOf(section, key), Text(value));
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

bool QtProfile::WriteProfileInt(std::string_view section, std::string_view key, int value) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.setValue(KeyOf(section, key), value);
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

}  // namespace kestrune
