#include "layout/IncludeRules.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>

namespace mivu::test {
namespace fs = std::filesystem;

namespace {

const std::set<std::string>& standardHeaders() {
    static const std::set<std::string> headers = {"algorithm",
                                                  "any",
                                                  "array",
                                                  "atomic",
                                                  "barrier",
                                                  "bit",
                                                  "bitset",
                                                  "cassert",
                                                  "cctype",
                                                  "cerrno",
                                                  "cfenv",
                                                  "cfloat",
                                                  "charconv",
                                                  "chrono",
                                                  "cinttypes",
                                                  "climits",
                                                  "clocale",
                                                  "cmath",
                                                  "codecvt",
                                                  "compare",
                                                  "complex",
                                                  "concepts",
                                                  "condition_variable",
                                                  "coroutine",
                                                  "csetjmp",
                                                  "csignal",
                                                  "cstdarg",
                                                  "cstddef",
                                                  "cstdint",
                                                  "cstdio",
                                                  "cstdlib",
                                                  "cstring",
                                                  "ctime",
                                                  "cuchar",
                                                  "cwchar",
                                                  "cwctype",
                                                  "deque",
                                                  "exception",
                                                  "execution",
                                                  "filesystem",
                                                  "format",
                                                  "forward_list",
                                                  "fstream",
                                                  "functional",
                                                  "future",
                                                  "initializer_list",
                                                  "iomanip",
                                                  "ios",
                                                  "iosfwd",
                                                  "iostream",
                                                  "istream",
                                                  "iterator",
                                                  "latch",
                                                  "limits",
                                                  "list",
                                                  "locale",
                                                  "map",
                                                  "memory",
                                                  "memory_resource",
                                                  "mutex",
                                                  "new",
                                                  "numbers",
                                                  "numeric",
                                                  "optional",
                                                  "ostream",
                                                  "queue",
                                                  "random",
                                                  "ranges",
                                                  "ratio",
                                                  "regex",
                                                  "scoped_allocator",
                                                  "semaphore",
                                                  "set",
                                                  "shared_mutex",
                                                  "source_location",
                                                  "span",
                                                  "sstream",
                                                  "stack",
                                                  "stdexcept",
                                                  "stop_token",
                                                  "streambuf",
                                                  "string",
                                                  "string_view",
                                                  "syncstream",
                                                  "system_error",
                                                  "thread",
                                                  "tuple",
                                                  "type_traits",
                                                  "typeindex",
                                                  "typeinfo",
                                                  "unordered_map",
                                                  "unordered_set",
                                                  "utility",
                                                  "valarray",
                                                  "variant",
                                                  "vector",
                                                  "version"};
    return headers;
}

std::string libraryName(Library library) {
    switch (library) {
        case Library::Standard:
            return "the standard library";
        case Library::Json:
            return "nlohmann-json";
        case Library::Qt:
            return "Qt";
        case Library::OpenSSL:
            return "OpenSSL";
        case Library::TestFramework:
            return "a test framework";
        case Library::OperatingSystem:
            return "a Linux, X11 or other system header";
    }
    return "?";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isQtHeader(const std::string& header) {
    if (startsWith(header, "Qt") || startsWith(header, "qpa/")) return true;
    if (header.size() > 1 && header[0] == 'Q' && header[1] >= 'A' && header[1] <= 'Z') return true;
    // Qt's lower-case forwarding headers: <qobject.h>, <qglobal.h>.
    static const std::regex lowerCase("q[a-z0-9_]+\\.h");
    return std::regex_match(header, lowerCase);
}

Library classify(const std::string& header) {
    if (standardHeaders().count(header)) return Library::Standard;
    if (startsWith(header, "nlohmann/")) return Library::Json;
    if (startsWith(header, "openssl/")) return Library::OpenSSL;
    if (startsWith(header, "gtest/") || startsWith(header, "gmock/") ||
        startsWith(header, "benchmark/")) {
        return Library::TestFramework;
    }
    if (isQtHeader(header)) return Library::Qt;
    return Library::OperatingSystem;
}

struct Include {
    int line;
    std::string header;
    bool quoted;
};

std::vector<Include> readIncludes(const fs::path& file) {
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> includes;
    std::ifstream in(file);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::smatch match;
        if (std::regex_search(text, match, directive)) {
            includes.push_back({line, match[2].str(), match[1].str() == "\""});
        }
    }
    return includes;
}

bool isSourceFile(const fs::path& path) {
    static const std::set<std::string> extensions = {".h", ".hpp", ".cpp", ".cc", ".cxx"};
    return extensions.count(path.extension().string()) > 0;
}

std::string slashed(const fs::path& path) {
    return path.lexically_normal().generic_string();
}

// The folder of src/ a quoted include reaches ("engine", "platform/sim"), or none when it names
// no file of src/. As the compiler does, the including file's own folder is tried first.
std::optional<std::string> reachedSourceFolder(const fs::path& root, const fs::path& includer,
                                               const std::string& header) {
    const fs::path src = root / "src";
    for (const fs::path& candidate : {includer.parent_path() / header, src / header}) {
        if (!fs::is_regular_file(candidate)) continue;
        fs::path relative =
            fs::weakly_canonical(candidate).lexically_relative(fs::weakly_canonical(src));
        std::string folder = slashed(relative.parent_path());
        if (folder.empty() || startsWith(folder, "..")) return "outside src/";
        return folder;
    }
    return std::nullopt;
}

const FolderRule* ruleFor(const std::string& relativeFile, const std::vector<FolderRule>& rules) {
    const FolderRule* best = nullptr;
    for (const FolderRule& rule : rules) {
        if (!startsWith(relativeFile, rule.folder + "/")) continue;
        if (!best || rule.folder.size() > best->folder.size()) best = &rule;
    }
    return best;
}

std::optional<std::string> judge(const fs::path& root, const fs::path& file, const FolderRule& rule,
                                 const Include& include) {
    if (include.quoted) {
        // Qt's moc output, generated into the build tree.
        if (include.header.size() > 4 &&
            include.header.compare(include.header.size() - 4, 4, ".moc") == 0) {
            return std::nullopt;
        }
        if (auto folder = reachedSourceFolder(root, file, include.header)) {
            if (rule.anySourceFolder && *folder != "outside src/") return std::nullopt;
            // A program's own headers beside its sources.
            if (rule.anySourceFolder && fs::is_regular_file(file.parent_path() / include.header)) {
                return std::nullopt;
            }
            if (rule.sourceFolders.count(*folder)) return std::nullopt;
            return "includes \"" + include.header + "\" of " +
                   (*folder == "outside src/" ? *folder : "src/" + *folder) + ", which " +
                   rule.folder + " may not use";
        }
    }
    Library library = classify(include.header);
    if (rule.libraries.count(library)) return std::nullopt;
    return "includes <" + include.header + "> (" + libraryName(library) + "), which " +
           rule.folder + " may not use";
}

std::set<std::string> joined(std::initializer_list<std::set<std::string>> parts) {
    std::set<std::string> all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

}  // namespace

std::vector<FolderRule> houseRules() {
    using L = Library;
    const std::set<L> core = {L::Standard, L::Json};
    const std::set<L> qt = {L::Standard, L::Json, L::Qt, L::OpenSSL};
    const std::set<L> system = {L::Standard, L::Json, L::Qt, L::OpenSSL, L::OperatingSystem};

    // The core folders, layered: log below all, input and output below engine, engine below
    // model, model below mouse_interface, all of them below app.
    const std::set<std::string> log = {"platform", "log"};
    const auto input = joined({log, {"input"}});
    const auto output = joined({log, {"output"}});
    const auto engine = joined({input, output, {"engine"}});
    const auto model = joined({engine, {"model"}});
    const auto mouseInterface = joined({model, {"mouse_interface"}});
    const auto app = joined({mouseInterface, {"app"}});

    return {
        {"src/platform", {"platform"}, core},
        {"src/platform/hid", {"platform", "platform/hid"}, core},
        {"src/platform/sim", {"platform", "platform/hid", "platform/sim", "log"}, core},
        {"src/platform/qt", {"platform", "platform/hid", "platform/qt", "log"}, qt},
        {"src/platform/linux",
         {"platform", "platform/hid", "platform/qt", "platform/linux", "log"},
         system},
        {"src/log", log, core},
        {"src/input", input, core},
        {"src/output", output, core},
        {"src/engine", engine, core},
        {"src/model", model, core},
        {"src/mouse_interface", mouseInterface, core},
        {"src/app", app, core},
        {"src/ui", joined({app, {"ui"}}), qt},
        {"apps", {}, qt, true},
    };
}

std::vector<IncludeViolation> checkIncludes(const fs::path& root,
                                            const std::vector<FolderRule>& rules) {
    std::vector<IncludeViolation> violations;
    std::vector<fs::path> files;
    for (const char* top : {"src", "apps"}) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (entry.is_regular_file() && isSourceFile(entry.path()))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string relative = slashed(file.lexically_relative(root));
        const FolderRule* rule = ruleFor(relative, rules);
        if (!rule) {
            violations.push_back({relative, 0, "lies in a folder without an include rule"});
            continue;
        }
        for (const Include& include : readIncludes(file)) {
            if (auto message = judge(root, file, *rule, include)) {
                violations.push_back({relative, include.line, *message});
            }
        }
    }
    return violations;
}

std::string describe(const IncludeViolation& violation) {
    return violation.file + ":" + std::to_string(violation.line) + ": " + violation.message;
}

}  // namespace mivu::test
