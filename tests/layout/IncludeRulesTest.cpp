#include "layout/IncludeRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace mivu::test {
namespace {
namespace fs = std::filesystem;

TEST(IncludeRulesTest, EveryFolderIncludesOnlyWhatItMayUse) {
    auto violations = checkIncludes(MIVU_REPO_ROOT, houseRules());
    for (const auto& violation : violations) ADD_FAILURE() << describe(violation);
}

// A source tree of one file with one #include on its third line, and the headers it may reach.
class IncludeRulesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("mivu-include-rules-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const char* header : {"src/engine/PXMTouch.h", "src/input/HIDTouchscreenManager.h",
                                   "src/platform/RunLoop.h", "src/platform/sim/SimRunLoop.h",
                                   "src/platform/hid/ReportCodec.h", "src/model/Tapora.h"}) {
            write(header, "#pragma once\n");
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }
    std::vector<std::string> check(const std::string& file, const std::string& include) {
        write(file, "// A file of the test tree.\n\n#include " + include + "\n");
        std::vector<std::string> found;
        for (const auto& violation : checkIncludes(root_, houseRules())) {
            found.push_back(describe(violation));
        }
        return found;
    }

    fs::path root_;
};

TEST_F(IncludeRulesFixture, AllowsWhatEachFolderMayUse) {
    struct Case {
        const char* file;
        const char* include;
    };
    const Case cases[] = {
        {"src/input/A.cpp", "\"platform/RunLoop.h\""},
        {"src/input/A.cpp", "<cstdint>"},
        {"src/engine/A.cpp", "\"input/HIDTouchscreenManager.h\""},
        {"src/engine/A.cpp", "\"PXMTouch.h\""},
        {"src/model/A.cpp", "\"engine/PXMTouch.h\""},
        {"src/app/A.cpp", "<nlohmann/json.hpp>"},
        {"src/app/A.cpp", "\"model/Tapora.h\""},
        {"src/platform/sim/A.cpp", "\"platform/hid/ReportCodec.h\""},
        {"src/platform/qt/A.cpp", "<QTimer>"},
        {"src/platform/qt/A.cpp", "<QtCore/QObject>"},
        {"src/platform/linux/A.cpp", "<xcb/randr.h>"},
        {"src/platform/linux/A.cpp", "<linux/hidraw.h>"},
        {"src/ui/A.cpp", "<QWidget>"},
        {"apps/mivutouch/main.cpp", "\"platform/sim/SimRunLoop.h\""},
        {"apps/mivutouch/main.cpp", "<QApplication>"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(check(c.file, c.include), ::testing::IsEmpty()) << c.file << " " << c.include;
        fs::remove(root_ / c.file);
    }
}

TEST_F(IncludeRulesFixture, RefusesWhatAFolderMayNotUseNamingFileAndLine) {
    struct Case {
        const char* file;
        const char* include;
        const char* expected;
    };
    const Case cases[] = {
        {"src/input/A.cpp", "\"engine/PXMTouch.h\"",
         "src/input/A.cpp:3: includes \"engine/PXMTouch.h\" of src/engine, which src/input may not "
         "use"},
        {"src/output/A.cpp", "\"../engine/PXMTouch.h\"",
         "src/output/A.cpp:3: includes \"../engine/PXMTouch.h\" of src/engine, which src/output "
         "may not use"},
        {"src/engine/A.cpp", "\"platform/sim/SimRunLoop.h\"",
         "src/engine/A.cpp:3: includes \"platform/sim/SimRunLoop.h\" of src/platform/sim, which "
         "src/engine may not use"},
        {"src/engine/A.cpp", "\"model/Tapora.h\"",
         "src/engine/A.cpp:3: includes \"model/Tapora.h\" of src/model, which src/engine may not "
         "use"},
        {"src/model/A.cpp", "<QObject>",
         "src/model/A.cpp:3: includes <QObject> (Qt), which src/model may not use"},
        {"src/input/A.cpp", "<unistd.h>",
         "src/input/A.cpp:3: includes <unistd.h> (a Linux, X11 or other system header), which "
         "src/input may not use"},
        {"src/platform/qt/A.cpp", "<X11/Xlib.h>",
         "src/platform/qt/A.cpp:3: includes <X11/Xlib.h> (a Linux, X11 or other system header), "
         "which src/platform/qt may not use"},
        {"src/platform/A.cpp", "\"platform/hid/ReportCodec.h\"",
         "src/platform/A.cpp:3: includes \"platform/hid/ReportCodec.h\" of src/platform/hid, "
         "which src/platform may not use"},
        {"src/platform/sim/A.cpp", "<QString>",
         "src/platform/sim/A.cpp:3: includes <QString> (Qt), which src/platform/sim may not use"},
        {"src/engine/A.cpp", "<gtest/gtest.h>",
         "src/engine/A.cpp:3: includes <gtest/gtest.h> (a test framework), which src/engine may "
         "not use"},
        {"src/ui/A.cpp", "<xcb/xcb.h>",
         "src/ui/A.cpp:3: includes <xcb/xcb.h> (a Linux, X11 or other system header), which "
         "src/ui may not use"},
        {"apps/mivutouch/main.cpp", "<X11/Xlib.h>",
         "apps/mivutouch/main.cpp:3: includes <X11/Xlib.h> (a Linux, X11 or other system "
         "header), which apps may not use"},
        {"src/newfolder/A.cpp", "<vector>",
         "src/newfolder/A.cpp:0: lies in a folder without an include rule"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(check(c.file, c.include), ::testing::ElementsAre(c.expected));
        fs::remove(root_ / c.file);
    }
}

}  // namespace
}  // namespace mivu::test
