#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mouse_interface/AbsolutePointerFixture.h"

namespace mivu::test {
namespace {

using platform::Point;
using platform::sim::SimAccessibilityElement;
using ::testing::ElementsAre;
using ElementRef = std::shared_ptr<SimAccessibilityElement>;

// Whether a press that moves past the threshold scrolls or drags tells what the walk up the
// accessibility tree answered at the press point.
class AbsolutePointerScrollableContentTest : public AbsolutePointerFixture {
  public:
    ElementRef element(std::optional<std::string> role, ElementRef parent = nullptr,
                       std::optional<Point> topLeft = std::nullopt) {
        return sim.accessibility->addElement(std::move(role), std::move(parent), topLeft);
    }
    // A chain of `count` elements with a role in neither list, the innermost first, below `top`.
    std::vector<ElementRef> groups(int count, ElementRef top) {
        std::vector<ElementRef> chain(static_cast<size_t>(count));
        ElementRef parent = std::move(top);
        for (int i = count - 1; i >= 0; --i) {
            chain[static_cast<size_t>(i)] = element("AXGroup", parent);
            parent = chain[static_cast<size_t>(i)];
        }
        return chain;
    }
    void underThePress(ElementRef hit) {
        sim.accessibility->addHitRegion({{0, 0}, {kMouseRange, kMouseRange}}, std::move(hit));
    }
    // Presses at (100, y), moves 20 points to the right and releases; true when that scrolled.
    bool pressScrolls(int y = 300) {
        startPointer();
        sim.events->clearPosted();
        touch(100, y);
        touch(120, y);
        lift(120, y);
        const auto& events = sim.events->posted();
        EXPECT_GE(events.size(), 2u);
        const bool scrolled =
            events.size() >= 2 && events[1].event.type == platform::kCGEventScrollWheel;
        pointer.reset();
        sim.hid->unplug(device);
        return scrolled;
    }
    int roleReads(const std::vector<ElementRef>& elements) const {
        int reads = 0;
        for (const auto& e : elements) reads += e->roleReads;
        return reads;
    }
};

TEST_F(AbsolutePointerScrollableContentTest, TheNearestListedRoleOnTheWayUpDecides) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> rolesInnermostFirst;
        bool scrolls;
    };
    const Case cases[] = {
        {"button in a scroll area", {"AXButton", "AXScrollArea", "AXWindow"}, true},
        {"button in a toolbar", {"AXButton", "AXToolbar", "AXScrollArea"}, false},
        {"scroll bar inside a scroll area", {"AXScrollBar", "AXScrollArea"}, false},
        {"list inside a sheet", {"AXStaticText", "AXList", "AXSheet"}, true},
        {"unreadable role, then a list", {std::nullopt, "AXList"}, true},
        {"a role named like the fallback is no answer", {"?", "AXSlider"}, false},
        {"no listed role and no window", {"AXButton", "AXGroup"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.accessibility->clearHitRegions();
        ElementRef parent;
        std::vector<ElementRef> chain;
        for (auto role = c.rolesInnermostFirst.rbegin(); role != c.rolesInnermostFirst.rend();
             ++role) {
            parent = element(*role, parent, Point{0, 0});
            chain.push_back(parent);
        }
        underThePress(parent);
        EXPECT_EQ(pressScrolls(), c.scrolls);
    }
}

TEST_F(AbsolutePointerScrollableContentTest, EveryRoleOfBothLists) {
    const char* notScrollable[] = {"AXScrollBar", "AXSlider",  "AXSplitter", "AXValueIndicator",
                                   "AXToolbar",   "AXMenuBar", "AXSheet"};
    const char* scrollable[] = {"AXScrollArea", "AXWebArea", "AXTable",    "AXOutline",
                                "AXList",       "AXBrowser", "AXTextArea", "AXCollection"};
    for (const char* role : notScrollable) {
        SCOPED_TRACE(role);
        sim.accessibility->clearHitRegions();
        underThePress(element("AXButton", element(role, element("AXScrollArea"))));
        EXPECT_FALSE(pressScrolls());
    }
    for (const char* role : scrollable) {
        SCOPED_TRACE(role);
        sim.accessibility->clearHitRegions();
        underThePress(element("AXButton", element(role, element("AXToolbar"))));
        EXPECT_TRUE(pressScrolls());
    }
}

TEST_F(AbsolutePointerScrollableContentTest, TheWalkStopsAfterFortyElements) {
    struct Case {
        int groupsBelowTheToolbar;
        bool scrolls;
        int rolesRead;
    };
    // With 39 groups the toolbar is the 40th element and still decides; with 40 it is not
    // reached.
    const Case cases[] = {{39, false, 40}, {40, true, 40}, {60, true, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupsBelowTheToolbar);
        sim.accessibility->clearHitRegions();
        ElementRef toolbar = element("AXToolbar");
        std::vector<ElementRef> chain = groups(c.groupsBelowTheToolbar, toolbar);
        underThePress(chain.front());
        EXPECT_EQ(pressScrolls(), c.scrolls);
        chain.push_back(toolbar);
        EXPECT_EQ(roleReads(chain), c.rolesRead);
    }
}

TEST_F(AbsolutePointerScrollableContentTest, ThePressIsAskedAboutOncePerPressAtThePressPoint) {
    underThePress(element("AXToolbar"));
    pressScrolls(300);
    EXPECT_THAT(sim.accessibility->elementQuestions, ElementsAre(Point{100, 300}));
}

TEST_F(AbsolutePointerScrollableContentTest, TheTopFortyPointsOfAWindowAreItsTitleBar) {
    struct Case {
        int pressY;
        bool scrolls;
    };
    // The window's top edge is at y = 200.
    const Case cases[] = {{200, false}, {239, false}, {240, true}, {241, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressY);
        sim.accessibility->clearHitRegions();
        ElementRef window = element("AXWindow", element("AXApplication"), Point{50, 200});
        underThePress(element("AXButton", element("AXGroup", window)));
        EXPECT_EQ(pressScrolls(c.pressY), c.scrolls);
    }
}

TEST_F(AbsolutePointerScrollableContentTest, WhatCannotBeReadCountsAsScrollable) {
    struct Case {
        const char* name;
        void (*arrange)(AbsolutePointerScrollableContentTest& t);
    };
    const Case cases[] = {
        {"no element at the point", [](AbsolutePointerScrollableContentTest&) {}},
        {"no accessibility service",
         [](AbsolutePointerScrollableContentTest& t) {
             t.underThePress(t.element("AXToolbar"));
             t.sim.accessibility->elementsUnavailable = true;
         }},
        {"parent unreadable below a toolbar",
         [](AbsolutePointerScrollableContentTest& t) {
             ElementRef button = t.element("AXButton", t.element("AXToolbar"));
             button->parentUnreadable = true;
             t.underThePress(button);
         }},
        {"window position unreadable",
         [](AbsolutePointerScrollableContentTest& t) {
             t.underThePress(t.element("AXButton", t.element("AXWindow")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.accessibility->clearHitRegions();
        sim.accessibility->elementsUnavailable = false;
        c.arrange(*this);
        EXPECT_TRUE(pressScrolls(210));
    }
}

}  // namespace
}  // namespace mivu::test
