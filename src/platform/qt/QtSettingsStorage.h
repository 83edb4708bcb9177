#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Settings.h"

class QSettings;

namespace mivu::platform::qt {

// The stored settings in an INI file, through QSettings. Each kind of value has its section
// ([Boolean], [Integer], [Real], [Text], [Data]), so that a value reads back as the kind it was
// written with and the typed readers convert it as they would the value itself. Every write is
// synced to the file at once.
//
// A file that QSettings cannot read, that is no text, that is not a regular file (a FIFO, a
// device) or that is larger than kLargestSettingsFile is damaged: that is logged once, it is
// read as empty (so the registered defaults apply), and before the first write it is renamed to
// "<name>.damaged-<UTC time>" (logged), so nothing the user had is lost. When it cannot be moved
// aside, nothing is written to it; the values written stay in memory for the rest of the run.
class QtSettingsStorage final : public SettingsStorage {
  public:
    // Far more than any user's settings take (a few kilobytes, a hundred bytes a touchscreen).
    static constexpr qint64 kLargestSettingsFile = 1'000'000;

    // The user's settings file: MivuTouch/MivuTouch.ini in the XDG config directory
    // ($XDG_CONFIG_HOME, else ~/.config).
    static QString defaultPath();

    explicit QtSettingsStorage(const QString& path = defaultPath());
    ~QtSettingsStorage() override;
    QtSettingsStorage(const QtSettingsStorage&) = delete;
    QtSettingsStorage& operator=(const QtSettingsStorage&) = delete;

    std::optional<SettingsValue> value(const std::string& key) const override;
    void setValue(const std::string& key, SettingsValue value) override;
    void removeValue(const std::string& key) override;

    const QString& path() const { return path_; }
    // Whether the file was found damaged when the storage opened it.
    bool foundDamaged() const { return damage_.has_value(); }
    // Where the damaged file was moved to, once it was.
    const std::optional<QString>& keptAsidePath() const { return keptAside_; }

  private:
    // What is wrong with a file that must not be read at all; checked before QSettings sees it.
    std::optional<std::string> findUnreadableKind() const;
    std::optional<std::string> findDamage() const;
    // Before the first write to a damaged file: moves it aside and opens a new one. False when it
    // stays in place.
    bool keepDamagedFileAside();
    // Writes `value` (none: removes the key) to the file, or to memory when the file is damaged
    // and could not be moved aside.
    void write(const std::string& key, const std::optional<SettingsValue>& value);

    QString path_;
    // Absent while a file that must not be read is in place.
    std::unique_ptr<QSettings> settings_;
    std::optional<std::string> damage_;  // what is wrong with the file at path_
    std::optional<QString> keptAside_;
    bool damagedFileStays_ = false;
    bool reportedWriteFailure_ = false;
    // Writes that cannot reach the file; none for a removed key.
    std::map<std::string, std::optional<SettingsValue>> unwritten_;
};

}  // namespace mivu::platform::qt
