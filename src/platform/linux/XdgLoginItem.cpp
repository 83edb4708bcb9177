#include "platform/linux/XdgLoginItem.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mivu::platform::linux {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> configDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && fs::path(config).is_absolute()) return fs::path(config);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".config";
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of `key` in the entry's [Desktop Entry] group, lower-cased.
std::optional<std::string> entryValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    bool inEntryGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup || line.rfind(key + "=", 0) != 0) continue;
        return lowercase(line.substr(key.size() + 1));
    }
    return std::nullopt;
}
}  // namespace

XdgLoginItemFacility::XdgLoginItemFacility(std::string executable)
    : executable_(std::move(executable)) {}

std::optional<std::string> XdgLoginItemFacility::entryPath() {
    auto directory = configDirectory();
    if (!directory) return std::nullopt;
    return (*directory / "autostart" / "mivutouch.desktop").string();
}

std::string quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A lone percent sign would be a field code.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    // The entry file's own escape level doubles every backslash once more.
    std::string escaped;
    for (char c : quoted + "\"") {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string XdgLoginItemFacility::entryText(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Mivu Touch\n"
           "Comment=Touchscreen als aanwijzer\n"
           "Exec=" +
           quotedExecArgument(executable) +
           "\n"
           "Icon=mivutouch\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgLoginItemFacility::status() const {
    auto path = entryPath();
    if (!path) return LoginItemStatus::notFound;
    std::ifstream in(*path);
    if (!in) return LoginItemStatus::notRegistered;
    std::stringstream text;
    text << in.rdbuf();
    if (entryValue(text.str(), "Hidden") == "true") return LoginItemStatus::notRegistered;
    if (entryValue(text.str(), "X-GNOME-Autostart-enabled") == "false") {
        return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

// Written beside the entry and renamed over it, so a session starting meanwhile never reads
// half an entry.
std::optional<std::string> XdgLoginItemFacility::registerAndReturnError() {
    auto path = entryPath();
    if (!path) return "geen thuismap";
    std::error_code error;
    fs::create_directories(fs::path(*path).parent_path(), error);
    if (error) return error.message();
    std::string temporary = *path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << entryText(executable_);
        out.close();
        if (!out) return "kan " + temporary + " niet schrijven";
    }
    fs::rename(temporary, *path, error);
    if (error) {
        fs::remove(temporary, error);
        return "kan " + *path + " niet schrijven";
    }
    return std::nullopt;
}

std::optional<std::string> XdgLoginItemFacility::unregisterAndReturnError() {
    auto path = entryPath();
    if (!path) return "geen thuismap";
    std::error_code error;
    fs::remove(*path, error);
    if (error) return error.message();
    return std::nullopt;
}

}  // namespace mivu::platform::linux
