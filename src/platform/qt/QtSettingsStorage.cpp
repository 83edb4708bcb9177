#include "platform/qt/QtSettingsStorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVariant>
#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include "log/MivuLog.h"

namespace mivu::platform::qt {
namespace {

// The section of each kind of value, in the order a key is looked up in them.
enum class Kind { Boolean, Integer, Real, Text, Data };
constexpr Kind kKinds[] = {Kind::Boolean, Kind::Integer, Kind::Real, Kind::Text, Kind::Data};

QString sectionOf(Kind kind) {
    switch (kind) {
        case Kind::Boolean:
            return QStringLiteral("Boolean");
        case Kind::Integer:
            return QStringLiteral("Integer");
        case Kind::Real:
            return QStringLiteral("Real");
        case Kind::Text:
            return QStringLiteral("Text");
        case Kind::Data:
            return QStringLiteral("Data");
    }
    return {};
}

Kind kindOf(const SettingsValue& value) {
    return static_cast<Kind>(value.index());
}
static_assert(std::is_same_v<std::variant_alternative_t<0, SettingsValue>, bool> &&
                  std::is_same_v<std::variant_alternative_t<1, SettingsValue>, int64_t> &&
                  std::is_same_v<std::variant_alternative_t<2, SettingsValue>, double> &&
                  std::is_same_v<std::variant_alternative_t<3, SettingsValue>, std::string> &&
                  std::is_same_v<std::variant_alternative_t<4, SettingsValue>, SettingsData>,
              "the kinds follow the alternatives of SettingsValue");

// QSettings takes '/' and '\' in a key for section separators.
QString escapedKey(const std::string& key) {
    QString escaped;
    for (QChar c : QString::fromStdString(key)) {
        if (c == u'%') {
            escaped += QStringLiteral("%25");
        } else if (c == u'/') {
            escaped += QStringLiteral("%2F");
        } else if (c == u'\\') {
            escaped += QStringLiteral("%5C");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString entryKey(Kind kind, const std::string& key) {
    return sectionOf(kind) + u'/' + escapedKey(key);
}

// Reals are written and read without the locale: the shortest text that reads back equal.
QString realText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc{}) return {};
    return QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer));
}

template <class Number>
std::optional<Number> wholeNumber(const QString& text) {
    QByteArray bytes = text.toLatin1();
    Number number{};
    const char* end = bytes.constData() + bytes.size();
    auto [stop, error] = std::from_chars(bytes.constData(), end, number);
    if (error != std::errc{} || stop != end || bytes.isEmpty()) return std::nullopt;
    return number;
}

QVariant entryValue(const SettingsValue& value) {
    struct Writer {
        QVariant operator()(bool flag) const {
            return flag ? QStringLiteral("true") : QStringLiteral("false");
        }
        QVariant operator()(int64_t number) const { return QString::number(number); }
        QVariant operator()(double number) const { return realText(number); }
        QVariant operator()(const std::string& text) const { return QString::fromStdString(text); }
        QVariant operator()(const SettingsData& data) const {
            return QByteArray(reinterpret_cast<const char*>(data.data()),
                              static_cast<qsizetype>(data.size()));
        }
    };
    return std::visit(Writer{}, value);
}

// The value of an entry in the section of `kind`; none when it does not read as that kind.
std::optional<SettingsValue> readEntry(Kind kind, const QVariant& entry) {
    if (kind == Kind::Data) {
        if (entry.typeId() != QMetaType::QByteArray) return std::nullopt;
        QByteArray bytes = entry.toByteArray();
        return SettingsData(bytes.begin(), bytes.end());
    }
    if (entry.typeId() != QMetaType::QString) return std::nullopt;
    QString text = entry.toString();
    switch (kind) {
        case Kind::Boolean:
            if (text == u"true") return SettingsValue(true);
            if (text == u"false") return SettingsValue(false);
            return std::nullopt;
        case Kind::Integer:
            if (auto number = wholeNumber<int64_t>(text)) return SettingsValue(*number);
            return std::nullopt;
        case Kind::Real:
            if (auto number = wholeNumber<double>(text)) return SettingsValue(*number);
            return std::nullopt;
        case Kind::Text:
            return SettingsValue(text.toStdString());
        case Kind::Data:
            break;
    }
    return std::nullopt;
}

bool isText(const QByteArray& bytes) {
    if (bytes.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder(bytes);
    return !decoder.hasError();
}

QString freeNameBeside(const QString& path) {
    QString base = path + QStringLiteral(".damaged-") +
                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = base + u'-' + QString::number(n);
    }
    return candidate;
}

}  // namespace

QString QtSettingsStorage::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/MivuTouch/MivuTouch.ini");
}

QtSettingsStorage::QtSettingsStorage(const QString& path) : path_(path) {
    // QSettings reads the whole file as it is created: a FIFO would block the start for good and
    // a huge file would take memory and time at each write. Neither is opened.
    damage_ = findUnreadableKind();
    if (!damage_) {
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        damage_ = findDamage();
    }
    if (damage_) {
        mivuLog("instellingen: " + path_.toStdString() + " is beschadigd (" + *damage_ +
                "); de standaardwaarden gelden");
    }
}

QtSettingsStorage::~QtSettingsStorage() = default;

std::optional<std::string> QtSettingsStorage::findUnreadableKind() const {
    QFileInfo info(path_);
    if (!info.exists() || info.isDir()) return std::nullopt;
    if (!info.isFile()) return "geen gewoon bestand";
    if (info.size() > kLargestSettingsFile) {
        return "te groot: " + std::to_string(info.size()) + " bytes";
    }
    return std::nullopt;
}

std::optional<std::string> QtSettingsStorage::findDamage() const {
    QFileInfo info(path_);
    if (!info.exists()) return std::nullopt;
    // QSettings parses the file, and learns of its faults, at the first access.
    settings_->allKeys();
    if (settings_->status() == QSettings::AccessError || !info.isFile()) return "niet leesbaar";
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return "niet leesbaar";
    if (!isText(file.readAll())) return "geen tekst";
    if (settings_->status() == QSettings::FormatError) return "opmaakfout";
    return std::nullopt;
}

std::optional<SettingsValue> QtSettingsStorage::value(const std::string& key) const {
    if (auto unwritten = unwritten_.find(key); unwritten != unwritten_.end()) {
        return unwritten->second;
    }
    if (damage_) return std::nullopt;
    for (Kind kind : kKinds) {
        QVariant entry = settings_->value(entryKey(kind, key));
        if (!entry.isValid()) continue;
        if (auto value = readEntry(kind, entry)) return value;
    }
    // A key outside the sections, as a user may write one: text, or data.
    QVariant plain = settings_->value(escapedKey(key));
    if (plain.typeId() == QMetaType::QByteArray) return readEntry(Kind::Data, plain);
    if (plain.typeId() == QMetaType::QString) return readEntry(Kind::Text, plain);
    return std::nullopt;
}

void QtSettingsStorage::setValue(const std::string& key, SettingsValue value) {
    write(key, std::move(value));
}

void QtSettingsStorage::removeValue(const std::string& key) {
    write(key, std::nullopt);
}

bool QtSettingsStorage::keepDamagedFileAside() {
    if (damagedFileStays_) return false;
    QString aside = freeNameBeside(path_);
    if (!QDir().rename(path_, aside)) {
        damagedFileStays_ = true;
        mivuLog("instellingen: het beschadigde " + path_.toStdString() +
                " kon niet opzij worden gezet; wijzigingen worden niet bewaard");
        return false;
    }
    keptAside_ = aside;
    damage_.reset();
    mivuLog("instellingen: het beschadigde bestand is bewaard als " + aside.toStdString());
    settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    return true;
}

void QtSettingsStorage::write(const std::string& key, const std::optional<SettingsValue>& value) {
    if (damage_ && !keepDamagedFileAside()) {
        unwritten_.insert_or_assign(key, value);
        return;
    }
    for (Kind kind : kKinds) settings_->remove(entryKey(kind, key));
    if (value) settings_->setValue(entryKey(kindOf(*value), key), entryValue(*value));
    settings_->sync();
    if (settings_->status() != QSettings::NoError && !reportedWriteFailure_) {
        reportedWriteFailure_ = true;
        mivuLog("instellingen: " + path_.toStdString() + " kon niet worden geschreven");
    }
}

}  // namespace mivu::platform::qt
