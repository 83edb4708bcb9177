/*
 * Checks the simulated event facility, which records posted events in place of sending them and
 * keeps track of where the pointer is. A posted event is stored as a copy together with the run
 * loop's virtual time, and mouse events also move the pointer. New events are then created at that
 * pointer position. The later tests cover EventRecord by itself: how its factory functions fill it
 * in, and how integer and double fields are stored and read.
 */
#include "platform/sim/SimEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/SimRunLoop.h"

namespace mivu::platform::sim {
namespace {

using ::testing::ElementsAre;

class SimEventFacilityTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimRunLoop> loop = std::make_shared<SimRunLoop>();
    SimEventFacility events{loop};

    // Reduces the record to its event types in posting order, so a test can compare a whole
    // sequence at once.
    std::vector<uint32_t> postedTypes() const {
        std::vector<uint32_t> types;
        for (const PostedEvent& posted : events.posted()) types.push_back(posted.event.type);
        return types;
    }
    // Runs parallel to postedTypes(): the same index in both lists belongs to the same event.
    std::vector<double> postedTimes() const {
        std::vector<double> times;
        for (const PostedEvent& posted : events.posted()) times.push_back(posted.time);
        return times;
    }
};

TEST_F(SimEventFacilityTest, CreatedEventIsAnEmptyNullEventAtThePointer) {
    events.setCurrentLocation({412.5, -96});
    // A default record differs from a created event in the location alone, so comparing whole
    // records shows that no other field was filled in.
    EventRecord expected;
    expected.location = {412.5, -96};
    EXPECT_EQ(events.createEvent(), expected);
    EXPECT_EQ(events.createEvent().type, kCGEventNull);
    EXPECT_EQ(events.currentLocation(), (Point{412.5, -96}));
}

TEST_F(SimEventFacilityTest, RecordsPostedEventsInOrderWithTheirVirtualTime) {
    // Posted before the loop has moved, hence the time 0.0.
    events.post(EventRecord::mouse(kCGEventMouseMoved, {1, 1}, kCGMouseButtonLeft));
    // Both posts come from one callback and so share the time 0.25; their order in the record is
    // the order of the calls.
    loop->after(0.25, [&] {
        events.post(EventRecord::mouse(kCGEventLeftMouseDown, {2, 2}, kCGMouseButtonLeft));
        events.post(EventRecord::mouse(kCGEventLeftMouseUp, {2, 2}, kCGMouseButtonLeft));
    });
    // Ticks at 0.1, 0.2 and 0.3, so the timer at 0.25 lands between the second and third scroll
    // event.
    loop->every(0.1, [&] { events.post(EventRecord::scrollWheel(0, 2, -3, 0, 0)); });
    // The end of the span is included: the tick due exactly at 0.3 still fires.
    loop->advance(0.3);
    EXPECT_THAT(postedTypes(),
                ElementsAre(kCGEventMouseMoved, kCGEventScrollWheel, kCGEventScrollWheel,
                            kCGEventLeftMouseDown, kCGEventLeftMouseUp, kCGEventScrollWheel));
    // The times are compared exactly. Adding 0.1 three times in doubles gives slightly more than
    // 0.3, so a third tick found by plain addition would fall past the end of the advance.
    EXPECT_THAT(postedTimes(), ElementsAre(0.0, 0.1, 0.2, 0.25, 0.25, 0.3));
}

TEST_F(SimEventFacilityTest, KeepsEachPostedEventAsItWasWhenPosted) {
    // A click posts one event, changes its type and posts it again.
    EventRecord event = EventRecord::mouse(kCGEventLeftMouseDown, {50, 60}, kCGMouseButtonLeft);
    event.setIntegerValueField(kCGMouseEventClickState, 2);
    events.post(event);
    event.type = kCGEventLeftMouseUp;
    events.post(event);
    // Changed after the last post, so the stored records must still show 2; a facility that kept
    // references would show 3.
    event.setIntegerValueField(kCGMouseEventClickState, 3);

    ASSERT_EQ(events.posted().size(), 2u);
    EXPECT_EQ(events.posted()[0].event.type, kCGEventLeftMouseDown);
    EXPECT_EQ(events.posted()[1].event.type, kCGEventLeftMouseUp);
    for (const PostedEvent& posted : events.posted()) {
        EXPECT_EQ(posted.event.integerValueField(kCGMouseEventClickState), 2);
        EXPECT_EQ(posted.event.mouseButton, kCGMouseButtonLeft);
        EXPECT_EQ(posted.event.location, (Point{50, 60}));
    }
}

TEST_F(SimEventFacilityTest, ClearPostedForgetsTheRecordButNotThePointer) {
    events.post(EventRecord::mouse(kCGEventMouseMoved, {7, 8}, kCGMouseButtonLeft));
    // Clearing lets a test set up its starting point by posting and then check just the events
    // that follow.
    events.clearPosted();
    EXPECT_TRUE(events.posted().empty());
    EXPECT_EQ(events.currentLocation(), (Point{7, 8}));
    events.post(EventRecord::mouse(kCGEventMouseMoved, {9, 9}, kCGMouseButtonLeft));
    EXPECT_THAT(postedTypes(), ElementsAre(kCGEventMouseMoved));
}

TEST_F(SimEventFacilityTest, DoubleClickIntervalDefaultsToHalfASecondAndCanBeSet) {
    EXPECT_EQ(events.doubleClickInterval(), 0.5);
    events.setDoubleClickInterval(0.2);
    EXPECT_EQ(events.doubleClickInterval(), 0.2);
}

// An event type and whether posting it should take the pointer along.
struct PointerCase {
    uint32_t type;
    bool movesPointer;
    friend void PrintTo(const PointerCase& c, std::ostream* out) {
        *out << "type " << c.type << (c.movesPointer ? " moves" : " stays");
    }
};

// Combines the existing fixture, which brings the loop and the facility, with a test parameter;
// deriving from TestWithParam as well would bring in a second testing::Test base.
class SimEventPointerTest : public SimEventFacilityTest,
                            public ::testing::WithParamInterface<PointerCase> {};

TEST_P(SimEventPointerTest, PointerFollowsMouseEventsOnly) {
    const Point start{10, 20};
    const Point target{-300, 1500.5};
    events.setCurrentLocation(start);
    // The type is set on a blank record, so the outcome depends on the type and not on fields that
    // a factory function would have added.
    EventRecord event;
    event.type = GetParam().type;
    event.location = target;
    events.post(event);
    EXPECT_EQ(events.currentLocation(), GetParam().movesPointer ? target : start);
    // A created event must take up the tracked location in both outcomes, whether the pointer
    // moved or stayed.
    EXPECT_EQ(events.createEvent().location, events.currentLocation());
}

// Covers down, up and dragged for the left, right and other buttons and the plain move as moving
// types. Null, scroll and gesture events also carry a location but must leave the pointer where it
// is.
INSTANTIATE_TEST_SUITE_P(
    EventTypes, SimEventPointerTest,
    ::testing::Values(
        PointerCase{kCGEventLeftMouseDown, true}, PointerCase{kCGEventLeftMouseUp, true},
        PointerCase{kCGEventRightMouseDown, true}, PointerCase{kCGEventRightMouseUp, true},
        PointerCase{kCGEventMouseMoved, true}, PointerCase{kCGEventLeftMouseDragged, true},
        PointerCase{kCGEventRightMouseDragged, true}, PointerCase{kCGEventOtherMouseDown, true},
        PointerCase{kCGEventOtherMouseUp, true}, PointerCase{kCGEventOtherMouseDragged, true},
        PointerCase{kCGEventNull, false}, PointerCase{kCGEventScrollWheel, false},
        PointerCase{kCGEventGesture, false}),
    [](const auto& testCase) { return "Type" + std::to_string(testCase.param.type); });

TEST_F(SimEventFacilityTest, GestureMadeFromAMoveDoesNotMoveThePointer) {
    // A magnify step is built from a mouse-moved event whose type is then changed to a gesture.
    events.setCurrentLocation({100, 100});
    EventRecord gesture = EventRecord::mouse(kCGEventMouseMoved, {640, 480}, kCGMouseButtonLeft);
    // The facility has to judge by the type at the time of posting. The record still holds the
    // location and button of a mouse move, and going by those would send the pointer to (640,
    // 480).
    gesture.type = kCGEventGesture;
    gesture.setDoubleValueField(kGestureMagnificationFields[0], 0.25);
    gesture.setIntegerValueField(kGesturePhaseField, 2);
    events.post(gesture);
    EXPECT_EQ(events.currentLocation(), (Point{100, 100}));
    ASSERT_EQ(events.posted().size(), 1u);
    EXPECT_EQ(events.posted()[0].event.doubleValueField(kGestureMagnificationFields[0]), 0.25);
    EXPECT_EQ(events.posted()[0].event.integerValueField(kGesturePhaseField), 2);
}

// A wheel count with the integer fields it should produce, keyed by field number.
struct WheelCase {
    uint32_t wheelCount;
    std::map<uint32_t, int64_t> fields;
    friend void PrintTo(const WheelCase& c, std::ostream* out) {
        *out << c.wheelCount << " wheels";
    }
};

class ScrollWheelRecordTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(ScrollWheelRecordTest, WheelsGoIntoTheDeltaAxisFieldsByWheelCount) {
    // The same three deltas are passed in each case, so the wheel count alone decides how many are
    // stored.
    EventRecord event =
        EventRecord::scrollWheel(kCGScrollEventUnitPixel, GetParam().wheelCount, -3, 7, 11);
    EXPECT_EQ(event.type, kCGEventScrollWheel);
    EXPECT_EQ(event.scrollUnit, kCGScrollEventUnitPixel);
    // The whole map is compared, so an axis beyond the wheel count must be absent and not merely
    // zero.
    EXPECT_EQ(event.integerFields, GetParam().fields);
    EXPECT_TRUE(event.doubleFields.empty());
    EXPECT_EQ(event.mouseButton, std::nullopt);
}

// The deltas -3, 7 and 11 go to the fields 11, 12 and 13 in that order, so 11 is a key in the
// first pair and a value in the last. A count of 0 stores nothing, and 4 stores the same as 3
// because there are three deltas to give.
INSTANTIATE_TEST_SUITE_P(WheelCounts, ScrollWheelRecordTest,
                         ::testing::Values(WheelCase{0, {}}, WheelCase{1, {{11, -3}}},
                                           WheelCase{2, {{11, -3}, {12, 7}}},
                                           WheelCase{3, {{11, -3}, {12, 7}, {13, 11}}},
                                           WheelCase{4, {{11, -3}, {12, 7}, {13, 11}}}),
                         [](const auto& testCase) {
                             return "Wheels" + std::to_string(testCase.param.wheelCount);
                         });

TEST(EventRecordTest, UnsetFieldsReadAsZeroAndSetOnesAsWritten) {
    EventRecord event = EventRecord::scrollWheel(kCGScrollEventUnitLine, 1, 5, 0, 0);
    EXPECT_EQ(event.scrollUnit, kCGScrollEventUnitLine);
    EXPECT_EQ(event.integerValueField(kCGScrollWheelEventDeltaAxis1), 5);
    // With a wheel count of 1 the second axis was not stored, and reading it gives 0 instead of an
    // error.
    EXPECT_EQ(event.integerValueField(kCGScrollWheelEventDeltaAxis2), 0);
    EXPECT_EQ(event.doubleValueField(116), 0);
    event.setIntegerValueField(50, 248);
    event.setDoubleValueField(116, -0.125);
    EXPECT_EQ(event.integerValueField(50), 248);
    EXPECT_EQ(event.doubleValueField(116), -0.125);
}

TEST(EventRecordTest, MouseEventCarriesTypeLocationAndButtonOnly) {
    EventRecord event = EventRecord::mouse(kCGEventRightMouseDown, {3.5, -4}, kCGMouseButtonRight);
    EXPECT_EQ(event.type, kCGEventRightMouseDown);
    EXPECT_EQ(event.location, (Point{3.5, -4}));
    EXPECT_EQ(event.mouseButton, kCGMouseButtonRight);
    // Flags that were not set stay distinct from flags set to zero, and likewise for the scroll
    // unit.
    EXPECT_EQ(event.flags, std::nullopt);
    EXPECT_TRUE(event.integerFields.empty());
    EXPECT_EQ(event.scrollUnit, std::nullopt);
}

}  // namespace
}  // namespace mivu::platform::sim
