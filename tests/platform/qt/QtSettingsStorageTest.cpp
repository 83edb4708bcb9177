#include "platform/qt/QtSettingsStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QtApplication.h"
#include "log/MivuLog.h"
#include "platform/Settings.h"
#include "platform/SettingsContract.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using platform::SettingsData;
using platform::SettingsStore;
using platform::SettingsValue;
using platform::qt::QtSettingsStorage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A settings file in a temporary home, opened anew by every open().
class QtSettingsHarness final : public SettingsStorageHarness {
  public:
    QtSettingsHarness() { home_.setVariable("XDG_CONFIG_HOME", home_.path() + "/config"); }
    std::shared_ptr<platform::SettingsStorage> open() override {
        return std::make_shared<QtSettingsStorage>();
    }

  private:
    QtApplication application_;
    TemporaryHome home_;
};

const SettingsStorageKind kQtStorage{"Qt", [] { return std::make_unique<QtSettingsHarness>(); }};

INSTANTIATE_TEST_SUITE_P(Qt, SettingsConversionContractTest,
                         ::testing::Combine(::testing::Values(kQtStorage),
                                            ::testing::ValuesIn(settingsConversionCases())),
                         settingsConversionCaseName);
INSTANTIATE_TEST_SUITE_P(Qt, SettingsStoreContractTest, ::testing::Values(kQtStorage),
                         settingsStorageKindName);

// A temporary home with the log's lines caught.
class QtSettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setMivuLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override { setMivuLogSink({}); }

    std::string settingsPath() const { return home.path() + "/.config/MivuTouch/MivuTouch.ini"; }
    void writeSettingsFile(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
        writeFileText(settingsPath(), text);
    }
    std::vector<std::string> filesBesideTheSettings() const {
        std::vector<std::string> names;
        auto folder = std::filesystem::path(settingsPath()).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file found damaged for `reason`: said once, and read as empty, so the defaults apply.
    void expectRefusedWithTheDefaults(const QtSettingsStorage& storage, SettingsStore& store,
                                      const std::string& reason) {
        store.registerDefaults({{"doubleClickDistance", int64_t{8}}});
        EXPECT_TRUE(storage.foundDamaged());
        EXPECT_EQ(store.integerForKey("doubleClickDistance"), 8);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_THAT(logged[0], HasSubstr("instellingen: " + settingsPath() + " is beschadigd (" +
                                         reason + "); de standaardwaarden gelden"));
    }

    QtApplication application;
    TemporaryHome home;
    std::vector<std::string> logged;
};

TEST_F(QtSettingsFileTest, TheFileIsMivuTouchConfInTheXdgConfigDirectory) {
    EXPECT_EQ(QtSettingsStorage::defaultPath().toStdString(), settingsPath());
    home.setVariable("XDG_CONFIG_HOME", home.path() + "/elsewhere");
    EXPECT_EQ(QtSettingsStorage::defaultPath().toStdString(),
              home.path() + "/elsewhere/MivuTouch/MivuTouch.ini");
}

TEST_F(QtSettingsFileTest, SettingsSurviveARestartOfTheStore) {
    {
        SettingsStore store(std::make_shared<QtSettingsStorage>());
        store.setBool("isScrollingWithOneFingerEnabled", false);
        store.setInteger("doubleClickDistance", 12);
        store.setDouble("holdDuration", 0.35);
        store.setObject("name", std::string("Lobby screen"));
        store.setObject("digitizerConfigs", SettingsData{'[', ']'});
    }
    std::string text = fileText(settingsPath());
    EXPECT_THAT(text, HasSubstr("[Boolean]\nisScrollingWithOneFingerEnabled=false\n"));
    EXPECT_THAT(text, HasSubstr("[Integer]\ndoubleClickDistance=12\n"));
    EXPECT_THAT(text, HasSubstr("[Real]\nholdDuration=0.35\n"));
    SettingsStore store(std::make_shared<QtSettingsStorage>());
    store.registerDefaults({{"isScrollingWithOneFingerEnabled", true}});
    EXPECT_FALSE(store.boolForKey("isScrollingWithOneFingerEnabled"));
    EXPECT_EQ(store.objectForKey("doubleClickDistance"), SettingsValue(int64_t{12}));
    EXPECT_EQ(store.objectForKey("holdDuration"), SettingsValue(0.35));
    EXPECT_EQ(store.stringForKey("name"), "Lobby screen");
    EXPECT_EQ(store.dataForKey("digitizerConfigs"), (SettingsData{'[', ']'}));
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(QtSettingsFileTest, AFileWrittenByHandIsRead) {
    writeSettingsFile(
        "[General]\nplain=0.5\n\n[Integer]\ndoubleClickDistance=7\nbroken=seven\n\n"
        "[Real]\nholdDuration=2.5e-1\n\n[Boolean]\nflag=true\n");
    QtSettingsStorage storage;
    EXPECT_FALSE(storage.foundDamaged());
    EXPECT_EQ(storage.value("doubleClickDistance"), SettingsValue(int64_t{7}));
    EXPECT_EQ(storage.value("holdDuration"), SettingsValue(0.25));
    EXPECT_EQ(storage.value("flag"), SettingsValue(true));
    // Plain keys, as a user may write them, read as text.
    EXPECT_EQ(storage.value("plain"), SettingsValue(std::string("0.5")));
    // A value that is not of its section's kind is not read.
    EXPECT_EQ(storage.value("broken"), std::nullopt);
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(QtSettingsFileTest, NoFileIsNoDamage) {
    QtSettingsStorage storage;
    EXPECT_FALSE(storage.foundDamaged());
    EXPECT_EQ(storage.value("holdDuration"), std::nullopt);
    storage.setValue("holdDuration", 0.2);
    EXPECT_THAT(filesBesideTheSettings(), ElementsAre("MivuTouch.ini"));
    EXPECT_THAT(logged, IsEmpty());
}

struct DamageCase {
    std::string name;
    std::string content;
    std::string reason;
};

class QtSettingsDamageTest : public QtSettingsFileTest,
                             public ::testing::WithParamInterface<DamageCase> {};

TEST_P(QtSettingsDamageTest, IsReportedOnceKeptAsideBeforeTheFirstWriteAndTheDefaultsApply) {
    const DamageCase& c = GetParam();
    writeSettingsFile(c.content);
    auto storage = std::make_shared<QtSettingsStorage>();
    SettingsStore store(storage);
    expectRefusedWithTheDefaults(*storage, store, c.reason);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(fileText(settingsPath()), c.content) << "nothing is written before a write";

    store.setInteger("doubleClickDistance", 11);
    store.setDouble("holdDuration", 0.3);
    ASSERT_TRUE(storage->keptAsidePath().has_value());
    std::string aside = storage->keptAsidePath()->toStdString();
    EXPECT_EQ(fileText(aside), c.content);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_THAT(logged[1],
                HasSubstr("instellingen: het beschadigde bestand is bewaard als " + aside));
    EXPECT_THAT(aside, ::testing::StartsWith(settingsPath() + ".damaged-"));
    EXPECT_EQ(filesBesideTheSettings().size(), 2u);

    QtSettingsStorage reopened;
    EXPECT_FALSE(reopened.foundDamaged());
    EXPECT_EQ(reopened.value("doubleClickDistance"), SettingsValue(int64_t{11}));
    EXPECT_EQ(reopened.value("holdDuration"), SettingsValue(0.3));
    EXPECT_EQ(logged.size(), 2u);
}

const DamageCase kDamage[] = {
    {"unclosed_section", "[Integer\ndoubleClickDistance=3\n", "opmaakfout"},
    {"line_without_value", "[Integer]\ndoubleClickDistance\n", "opmaakfout"},
    {"binary", std::string("\x00\x01\x02\xff[Integer]\ndoubleClickDistance=3\n", 32), "geen tekst"},
    {"not_utf8", "[Text]\nname=\xff\xfe\n[Integer]\ndoubleClickDistance=3\n", "geen tekst"},
};

INSTANTIATE_TEST_SUITE_P(Files, QtSettingsDamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& testCase) { return testCase.param.name; });

// Files that are not what they seem are never read: a FIFO would block the start for good (no
// writer ever comes), a huge file would take its size many times over in memory at each write.
// Each is logged, the defaults apply, and it is kept aside at the first write like a damaged one.
struct UnreadableKindCase {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string reason;
    std::function<bool(const std::filesystem::path& aside)> isWhatWasThere;
    friend void PrintTo(const UnreadableKindCase& c, std::ostream* out) { *out << c.name; }
};

class QtSettingsUnreadableKindTest : public QtSettingsFileTest,
                                     public ::testing::WithParamInterface<UnreadableKindCase> {
  protected:
    // Opens the storage; should it block on a FIFO, a writer that comes after the deadline
    // releases it, and the test fails rather than hangs.
    std::shared_ptr<QtSettingsStorage> openWithDeadline(bool* blocked) {
        std::mutex mutex;
        std::condition_variable opened;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (opened.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
            *blocked = true;
            int writer = ::open(settingsPath().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        });
        auto storage = std::make_shared<QtSettingsStorage>();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        opened.notify_one();
        watchdog.join();
        return storage;
    }
};

TEST_P(QtSettingsUnreadableKindTest, IsRefusedUnreadLoggedAndKeptAside) {
    const UnreadableKindCase& c = GetParam();
    std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
    c.make(settingsPath());
    bool blocked = false;
    auto storage = openWithDeadline(&blocked);
    EXPECT_FALSE(blocked) << "opening the settings blocked";
    SettingsStore store(storage);
    expectRefusedWithTheDefaults(*storage, store, c.reason);
    ASSERT_EQ(logged.size(), 1u);

    store.setInteger("doubleClickDistance", 11);
    ASSERT_TRUE(storage->keptAsidePath().has_value());
    EXPECT_TRUE(c.isWhatWasThere(storage->keptAsidePath()->toStdString()));
    QtSettingsStorage reopened;
    EXPECT_FALSE(reopened.foundDamaged());
    EXPECT_EQ(reopened.value("doubleClickDistance"), SettingsValue(int64_t{11}));
}

bool isFifo(const std::filesystem::path& path) {
    return std::filesystem::is_fifo(std::filesystem::symlink_status(path));
}

// Sparse: the size without the disk space.
void makeFileOfSize(const std::string& path, uintmax_t bytes) {
    writeFileText(path, "[Integer]\ndoubleClickDistance=3\n");
    std::filesystem::resize_file(path, bytes);
}

const UnreadableKindCase kUnreadableKinds[] = {
    {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     "geen gewoon bestand", isFifo},
    {"link_to_a_fifo",
     [](const std::string& path) {
         std::string fifo = path + ".pipe";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         std::filesystem::create_symlink(fifo, path);
     },
     "geen gewoon bestand",
     [](const std::filesystem::path& aside) { return std::filesystem::is_symlink(aside); }},
    {"hundred_megabytes", [](const std::string& path) { makeFileOfSize(path, 100'000'000); },
     "te groot: 100000000 bytes",
     [](const std::filesystem::path& aside) {
         return std::filesystem::file_size(aside) == 100'000'000;
     }},
    {"one_byte_over_the_limit",
     [](const std::string& path) {
         makeFileOfSize(path, QtSettingsStorage::kLargestSettingsFile + 1);
     },
     "te groot: 1000001 bytes",
     [](const std::filesystem::path& aside) {
         return std::filesystem::file_size(aside) == 1'000'001;
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, QtSettingsUnreadableKindTest, ::testing::ValuesIn(kUnreadableKinds),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(QtSettingsFileTest, AFileOfTheLargestSizeIsRead) {
    std::string entry = "[Integer]\ndoubleClickDistance=3\n";
    std::string comment =
        ";" + std::string(QtSettingsStorage::kLargestSettingsFile - entry.size() - 2, 'c') + "\n";
    writeSettingsFile(comment + entry);
    ASSERT_EQ(std::filesystem::file_size(settingsPath()), QtSettingsStorage::kLargestSettingsFile);
    QtSettingsStorage storage;
    EXPECT_FALSE(storage.foundDamaged());
    EXPECT_EQ(storage.value("doubleClickDistance"), SettingsValue(int64_t{3}));
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(QtSettingsFileTest, AnUnreadableFileIsKeptAsideToo) {
    // A directory where the file should be: nothing can read it as a file, not even root.
    std::filesystem::create_directories(settingsPath() + "/inside");
    auto storage = std::make_shared<QtSettingsStorage>();
    EXPECT_TRUE(storage->foundDamaged());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], HasSubstr("is beschadigd (niet leesbaar)"));
    storage->setValue("holdDuration", 0.3);
    ASSERT_TRUE(storage->keptAsidePath().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(storage->keptAsidePath()->toStdString() + "/inside"));
    EXPECT_EQ(QtSettingsStorage().value("holdDuration"), SettingsValue(0.3));
}

TEST_F(QtSettingsFileTest, ASecondDamagedFileGetsANameOfItsOwn) {
    std::vector<std::string> asides;
    for (int round = 0; round < 2; ++round) {
        writeSettingsFile("[Integer\n");
        QtSettingsStorage storage;
        storage.setValue("holdDuration", 0.3);
        ASSERT_TRUE(storage.keptAsidePath().has_value());
        asides.push_back(storage.keptAsidePath()->toStdString());
    }
    EXPECT_NE(asides[0], asides[1]);
    EXPECT_EQ(fileText(asides[0]), "[Integer\n");
    EXPECT_EQ(fileText(asides[1]), "[Integer\n");
}

}  // namespace
}  // namespace mivu::test
