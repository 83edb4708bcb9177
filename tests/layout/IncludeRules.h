#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace mivu::test {

// What an #include reaches, besides the source folders.
enum class Library { Standard, Json, Qt, OpenSSL, TestFramework, OperatingSystem };

// What the code of one folder may include: source folders relative to src/ ("platform" is the
// interface headers directly in src/platform, any other name the whole folder) and libraries.
struct FolderRule {
    std::string folder;  // relative to the checked root: "src/engine", "apps"
    std::set<std::string> sourceFolders;
    std::set<Library> libraries;
    bool anySourceFolder = false;
};

// The house rules of this project's folders.
std::vector<FolderRule> houseRules();

struct IncludeViolation {
    std::string file;  // relative to the checked root
    int line = 0;
    std::string message;
};

// Reads every #include of the C++ files under root/src and root/apps and returns the ones the
// including folder's rule does not allow, and every file of a folder without a rule.
std::vector<IncludeViolation> checkIncludes(const std::filesystem::path& root,
                                            const std::vector<FolderRule>& rules);

std::string describe(const IncludeViolation& violation);

}  // namespace mivu::test
