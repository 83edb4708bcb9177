#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ToolRun.h"
#include "support/PackageSigning.h"

namespace mivu::test {
namespace {

namespace fs = std::filesystem;

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A package with its signature in a directory of its own, and the verifier run on it.
class VerifyToolTest : public ::testing::Test {
  protected:
    VerifyToolTest() {
        std::string pattern = (fs::temp_directory_path() / "mivu-verify-XXXXXX").string();
        directory = mkdtemp(pattern.data());
        package = directory + "/MivuTouch-2.0.deb";
    }
    ~VerifyToolTest() override { fs::remove_all(directory); }

    int verify(const std::string& tool = MIVU_TEST_VERIFIER) {
        return runCommand(shellQuoted(tool) + " " + shellQuoted(package)).exitCode;
    }
    int verifyWith(const std::string& arguments) {
        return runCommand(shellQuoted(MIVU_TEST_VERIFIER) + arguments).exitCode;
    }

    std::string directory;
    std::string package;
    const std::string contents = std::string("!<arch>\ndebian-binary   ") + std::string(5000, 'x');
};

TEST_F(VerifyToolTest, ApprovesAPackageSignedWithTheBuiltInKey) {
    writeBytes(package, contents);
    writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
    EXPECT_EQ(verify(), 0);
}

TEST_F(VerifyToolTest, ApprovesALargePackageReadInPieces) {
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
    writeBytes(package, large);
    writeBytes(package + ".sig", signPackage(large, testSigningKeyPath()));
    EXPECT_EQ(verify(), 0);
}

struct RefusedCase {
    const char* name;
    // Writes the package and its signature file (or not) in the test's directory.
    std::function<void(const std::string& package, const std::string& contents)> arrange;
};

std::vector<RefusedCase> refusedPackages() {
    auto signedWith = [](const std::string& key) {
        return [key](const std::string& package, const std::string& contents) {
            writeBytes(package, contents);
            writeBytes(package + ".sig", signPackage(contents, key));
        };
    };
    return {
        {"SignatureByAnotherKey", signedWith(otherSigningKeyPath())},
        {"SignatureMissing", [](const std::string& package,
                                const std::string& contents) { writeBytes(package, contents); }},
        {"PackageChangedAfterSigning",
         [](const std::string& package, const std::string& contents) {
             std::string changed = contents;
             changed[100] ^= 1;
             writeBytes(package, changed);
             writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
         }},
        {"PackageTruncated",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents.substr(0, contents.size() - 1));
             writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
         }},
        {"SignatureOfThePackageItselfNotItsDigest",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents);
             writeBytes(package + ".sig", ed25519Sign(contents, testSigningKeyPath()));
         }},
        {"SignatureWithAByteMore",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents);
             writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()) + "\n");
         }},
        {"SignatureCutShort",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents);
             writeBytes(package + ".sig",
                        signPackage(contents, testSigningKeyPath()).substr(0, 63));
         }},
        {"SignatureAsHexText",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents);
             std::string hex;
             for (unsigned char c : signPackage(contents, testSigningKeyPath())) {
                 static const char* digits = "0123456789abcdef";
                 hex += digits[c >> 4];
                 hex += digits[c & 15];
             }
             writeBytes(package + ".sig", hex);
         }},
        {"PackageMissing",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
         }},
        {"PackageIsALinkToASignedFile",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package + ".real", contents);
             fs::create_symlink(package + ".real", package);
             writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
         }},
        {"SignatureIsALink",
         [](const std::string& package, const std::string& contents) {
             writeBytes(package, contents);
             writeBytes(package + ".real-sig", signPackage(contents, testSigningKeyPath()));
             fs::create_symlink(package + ".real-sig", package + ".sig");
         }},
        {"PackageIsADirectory",
         [](const std::string& package, const std::string&) {
             fs::create_directory(package);
             writeBytes(package + ".sig", signPackage("", testSigningKeyPath()));
         }},
    };
}

class VerifyToolRefusalTest : public VerifyToolTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(VerifyToolRefusalTest, RefusesWithExitStatusOne) {
    GetParam().arrange(package, contents);
    EXPECT_EQ(verify(), 1);
}

INSTANTIATE_TEST_SUITE_P(Refused, VerifyToolRefusalTest, ::testing::ValuesIn(refusedPackages()),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(VerifyToolTest, WrongUseExitsWithTwo) {
    EXPECT_EQ(verifyWith(""), 2);
    EXPECT_EQ(verifyWith(" ''"), 2);
    EXPECT_EQ(verifyWith(" a b"), 2);
}

// A validly signed package is approved only as the build it says it is in its control data:
// a feed may name any build and point at an older package the vendor once signed.
struct BuildCase {
    const char* name;
    // The Version in the signed package's control data.
    std::string version;
    int64_t build;
    int64_t newerThan;
    int exitStatus;
};

class VerifyToolBuildTest : public VerifyToolTest,
                            public ::testing::WithParamInterface<BuildCase> {};

TEST_P(VerifyToolBuildTest, ApprovesOnlyTheNamedBuildNewerThanTheRunningOne) {
    const BuildCase& c = GetParam();
    std::string deb = debianPackage(c.version);
    writeBytes(package, deb);
    writeBytes(package + ".sig", signPackage(deb, testSigningKeyPath()));
    EXPECT_EQ(verifyWith(" --build " + std::to_string(c.build) + " --newer-than " +
                         std::to_string(c.newerThan) + " " + shellQuoted(package)),
              c.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, VerifyToolBuildTest,
    ::testing::Values(BuildCase{"NamedAndNewer", "2.0+101", 101, 100, 0},
                      BuildCase{"WithEpoch", "1:2.0+101", 101, 100, 0},
                      BuildCase{"OlderPackageForABuildTheFeedInvented", "1.0+90", 999, 100, 3},
                      BuildCase{"NamedButNotNewer", "1.0+100", 100, 100, 3},
                      BuildCase{"NewerButNotTheNamedOne", "2.0+102", 101, 100, 3},
                      BuildCase{"VersionWithoutABuild", "2.0", 101, 100, 3},
                      BuildCase{"BuildThatIsNotANumber", "2.0+10a", 10, 1, 3}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(VerifyToolTest, BuildIsOnlyReadFromASignedPackage) {
    std::string deb = debianPackage("2.0+101");
    writeBytes(package, deb);
    writeBytes(package + ".sig", signPackage(deb, otherSigningKeyPath()));
    EXPECT_EQ(verifyWith(" --build 101 --newer-than 100 " + shellQuoted(package)), 1);
}

TEST_F(VerifyToolTest, BuildArgumentsMustBeNumbers) {
    EXPECT_EQ(verifyWith(" --build x --newer-than 100 " + shellQuoted(package)), 2);
    EXPECT_EQ(verifyWith(" --build 101 --older 100 " + shellQuoted(package)), 2);
    EXPECT_EQ(verifyWith(" --build 101 " + shellQuoted(package)), 2);
}

// The default build has no vendor key: its verifier approves nothing, whoever signed.
TEST_F(VerifyToolTest, VerifierWithoutABuiltInKeyApprovesNothing) {
    writeBytes(package, contents);
    writeBytes(package + ".sig", signPackage(contents, testSigningKeyPath()));
    ASSERT_EQ(verify(), 0);
    EXPECT_EQ(verify(MIVU_SHIPPED_VERIFIER), 1);
}

}  // namespace
}  // namespace mivu::test
