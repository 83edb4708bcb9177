#include "DesktopSettingsStorage.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace mivu::desktop {

DesktopSettingsStorage::DesktopSettingsStorage()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("MivuTouch"),
                                            QStringLiteral("MivuTouch"))) {}

std::optional<platform::SettingsValue> DesktopSettingsStorage::value(const std::string& key) const {
    QVariant stored = settings_->value(QString::fromStdString(key));
    if (!stored.isValid()) return std::nullopt;
    switch (stored.typeId()) {
        case QMetaType::Bool:
            return stored.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
            return static_cast<int64_t>(stored.toLongLong());
        case QMetaType::Double:
            return stored.toDouble();
        case QMetaType::QByteArray: {
            QByteArray bytes = stored.toByteArray();
            return platform::SettingsData(bytes.begin(), bytes.end());
        }
        default:
            return stored.toString().toStdString();
    }
}

void DesktopSettingsStorage::setValue(const std::string& key, platform::SettingsValue value) {
    QVariant stored = std::visit(
        [](const auto& item) -> QVariant {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(item);
            } else if constexpr (std::is_same_v<T, platform::SettingsData>) {
                return QByteArray(reinterpret_cast<const char*>(item.data()),
                                  static_cast<qsizetype>(item.size()));
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QVariant(static_cast<qlonglong>(item));
            } else {
                return QVariant(item);
            }
        },
        value);
    settings_->setValue(QString::fromStdString(key), stored);
    settings_->sync();
}

void DesktopSettingsStorage::removeValue(const std::string& key) {
    settings_->remove(QString::fromStdString(key));
    settings_->sync();
}

}  // namespace mivu::desktop
