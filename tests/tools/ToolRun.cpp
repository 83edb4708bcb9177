#include "ToolRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TestData.h"

namespace mivu::test {

namespace {

std::string uniqueTempPath(const std::string& suffix) {
    static int counter = 0;
    auto name = "mivu-tools-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix;
    return (std::filesystem::temp_directory_path() / name).string();
}

std::string takeFile(const std::string& path) {
    auto contents = readFile(path);
    std::filesystem::remove(path);
    return contents;
}

}  // namespace

std::string toolPath(const std::string& tool) {
    return std::string(MIVU_TOOLS_DIR) + "/" + tool + "/" + tool;
}

std::string shellQuoted(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ToolRun runCommand(const std::string& commandLine) {
    auto outPath = uniqueTempPath(".out");
    auto errPath = uniqueTempPath(".err");
    auto status = std::system((commandLine + " >" + outPath + " 2>" + errPath).c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = takeFile(outPath);
    run.err = takeFile(errPath);
    return run;
}

TempFile::TempFile(const std::string& contents, const std::string& suffix)
    : path_(uniqueTempPath(suffix)) {
    std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
    std::filesystem::remove(path_);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace mivu::test
