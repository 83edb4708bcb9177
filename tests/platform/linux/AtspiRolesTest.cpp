#include "platform/linux/AtspiRoles.h"

#include <gtest/gtest.h>

#include <string>

namespace mivu::platform::linux {
namespace {

struct RoleCase {
    std::string name;
    AtspiRole role;
    bool multiLine;
    std::string axRole;
};

class AtspiRolesTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(AtspiRolesTest, MapsOntoTheRoleName) {
    EXPECT_EQ(axRoleName(GetParam().role, GetParam().multiLine), GetParam().axRole);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtspiRolesTest,
    ::testing::Values(
        // What a moving press drags.
        RoleCase{"ScrollBar", ATSPI_ROLE_SCROLL_BAR, false, "AXScrollBar"},
        RoleCase{"Slider", ATSPI_ROLE_SLIDER, false, "AXSlider"},
        RoleCase{"Dial", ATSPI_ROLE_DIAL, false, "AXSlider"},
        RoleCase{"SeparatorBetweenPanes", ATSPI_ROLE_SEPARATOR, false, "AXSplitter"},
        RoleCase{"ToolBar", ATSPI_ROLE_TOOL_BAR, false, "AXToolbar"},
        RoleCase{"MenuBar", ATSPI_ROLE_MENU_BAR, false, "AXMenuBar"},
        // What it scrolls.
        RoleCase{"ScrollPane", ATSPI_ROLE_SCROLL_PANE, false, "AXScrollArea"},
        RoleCase{"WebDocument", ATSPI_ROLE_DOCUMENT_WEB, false, "AXWebArea"},
        RoleCase{"Table", ATSPI_ROLE_TABLE, false, "AXTable"},
        RoleCase{"TreeTable", ATSPI_ROLE_TREE_TABLE, false, "AXTable"},
        RoleCase{"Tree", ATSPI_ROLE_TREE, false, "AXOutline"},
        RoleCase{"List", ATSPI_ROLE_LIST, false, "AXList"},
        RoleCase{"ListBox", ATSPI_ROLE_LIST_BOX, false, "AXList"},
        RoleCase{"MultiLineText", ATSPI_ROLE_TEXT, true, "AXTextArea"},
        RoleCase{"Terminal", ATSPI_ROLE_TERMINAL, false, "AXTextArea"},
        // Windows, whose top strip is the title bar.
        RoleCase{"Frame", ATSPI_ROLE_FRAME, false, "AXWindow"},
        RoleCase{"Window", ATSPI_ROLE_WINDOW, false, "AXWindow"},
        RoleCase{"Dialog", ATSPI_ROLE_DIALOG, false, "AXWindow"},
        // Neither: the walk goes on up past them.
        RoleCase{"SingleLineText", ATSPI_ROLE_TEXT, false, "AXTextField"},
        RoleCase{"PushButton", ATSPI_ROLE_PUSH_BUTTON, false, "AXButton"},
        RoleCase{"ListItem", ATSPI_ROLE_LIST_ITEM, false, "AXCell"},
        RoleCase{"Label", ATSPI_ROLE_LABEL, false, "AXStaticText"},
        RoleCase{"Filler", ATSPI_ROLE_FILLER, false, "AXGroup"},
        RoleCase{"SplitPaneHoldsThePanesToo", ATSPI_ROLE_SPLIT_PANE, false, "AXSplitGroup"},
        RoleCase{"Application", ATSPI_ROLE_APPLICATION, false, "AXApplication"},
        RoleCase{"Unmapped", ATSPI_ROLE_CANVAS, false, "AXUnknown"},
        RoleCase{"Invalid", ATSPI_ROLE_INVALID, false, "AXUnknown"}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace mivu::platform::linux
