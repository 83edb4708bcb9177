#pragma once

#include <string>
#include <vector>

namespace mivu::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Path of a tool built under tools/, e.g. "mivutouch-hid".
std::string toolPath(const std::string& tool);
// Runs the command line through the shell, capturing both streams into temporary files.
ToolRun runCommand(const std::string& commandLine);
// The argument quoted for the shell.
std::string shellQuoted(const std::string& argument);
// A file in the temporary directory holding `contents`, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& contents, const std::string& suffix = ".txt");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace mivu::test
