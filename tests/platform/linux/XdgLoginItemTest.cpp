#include <gtest/gtest.h>

#include <string>

#include "platform/linux/XdgLoginItem.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using platform::LoginItemStatus;
using platform::linux::quotedExecArgument;
using platform::linux::XdgLoginItemFacility;

class XdgLoginItemTest : public ::testing::Test {
  protected:
    std::string entry() const { return home.path() + "/.config/autostart/mivutouch.desktop"; }
    TemporaryHome home;
    XdgLoginItemFacility loginItem{"/usr/bin/mivutouch"};
};

TEST_F(XdgLoginItemTest, RegisterWritesTheAutostartEntryAndUnregisterRemovesIt) {
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(loginItem.registerAndReturnError(), std::nullopt);
    EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);
    std::string text = fileText(entry());
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nExec=\"/usr/bin/mivutouch\"\n"), std::string::npos) << text;
    EXPECT_FALSE(fileExists(entry() + ".new"));

    EXPECT_EQ(loginItem.unregisterAndReturnError(), std::nullopt);
    EXPECT_FALSE(fileExists(entry()));
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgLoginItemTest, FollowsXdgConfigHomeWhenAbsolute) {
    home.setVariable("XDG_CONFIG_HOME", home.path() + "/config");
    ASSERT_EQ(loginItem.registerAndReturnError(), std::nullopt);
    EXPECT_TRUE(fileExists(home.path() + "/config/autostart/mivutouch.desktop"));
    home.setVariable("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(XdgLoginItemFacility::entryPath(), entry());
}

TEST_F(XdgLoginItemTest, AnEntryTheDesktopDisabledCountsAsOff) {
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        writeFileText(entry(),
                      std::string("[Desktop Entry]\nType=Application\nExec=x\n") + line + "\n");
        EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered) << line;
    }
    // Registering replaces it with an enabled entry.
    ASSERT_EQ(loginItem.registerAndReturnError(), std::nullopt);
    EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);
}

TEST_F(XdgLoginItemTest, FailuresAreReportedAsText) {
    // The autostart directory is a file: nothing can be written there.
    writeFileText(home.path() + "/.config/autostart", "");
    auto error = loginItem.registerAndReturnError();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    home.setVariable("HOME", std::nullopt);
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notFound);
    EXPECT_TRUE(loginItem.registerAndReturnError());
}

TEST(QuotedExecArgumentTest, QuotesAndEscapesWhatTheFormatReserves) {
    struct Case {
        std::string path;
        std::string exec;
    };
    const Case cases[] = {
        {"/usr/bin/mivutouch", "\"/usr/bin/mivutouch\""},
        {"/opt/Mivu Touch/mivutouch", "\"/opt/Mivu Touch/mivutouch\""},
        {"/tmp/$HOME`id`/a\"b", "\"/tmp/\\\\$HOME\\\\`id\\\\`/a\\\\\"b\""},
        {"/tmp/100%/x", "\"/tmp/100%%/x\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedExecArgument(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace mivu::test
