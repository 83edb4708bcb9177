#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mivu::test {

// A fresh home directory for the life of the object: HOME points at it and the XDG base
// directory variables are unset, so everything the program writes for "the user" lands inside
// it. The previous environment is restored and the directory removed afterwards.
class TemporaryHome {
  public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& path() const { return path_; }
    // Sets (or with nullopt unsets) an environment variable until the home goes.
    void setVariable(const std::string& name, const std::optional<std::string>& value);
    // The default location of the log file under this home.
    std::string logPath() const { return path_ + "/.local/state/MivuTouch/MivuTouch.log"; }
    // The messages of that log file's lines, without their timestamps.
    std::vector<std::string> logMessages() const;

  private:
    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);
bool fileExists(const std::string& path);
void writeFileText(const std::string& path, const std::string& text);

}  // namespace mivu::test
