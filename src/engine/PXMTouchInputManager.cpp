#include "engine/PXMTouchInputManager.h"

#include <algorithm>

#include "input/HIDTouchscreenManager.h"
#include "input/TouchInputManagerEntryPoints.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"

namespace mivu {

namespace {
constexpr double kRemovalDelay = 0.5;  // seconds an ended touch stays visible
// More contacts than all connected touchscreens report at once; the oldest are forgotten first.
constexpr size_t kEndedContactMemory = 64;
constexpr double kSilenceLimit = 0.5;  // seconds without a report that end a touchscreen's touches
}  // namespace

PXMTouchInputManager::PXMTouchInputManager() = default;

PXMTouchInputManager::~PXMTouchInputManager() {
    *lifetime_ = false;
    cursor_.holdTimer.cancel();
}

void PXMTouchInputManager::start() {
    OpenHIDManager(this);
}

void PXMTouchInputManager::stop() {
    CloseHIDManager();
    // Touches of touchscreens that were never registered end here as well.
    endInputOfTouchscreen(std::nullopt);
}

void PXMTouchInputManager::setTouchscreensSeized(bool seized) {
    SetTouchDevicesSeized(seized);
}

void PXMTouchInputManager::notifyTouchesDidChange() {
    if (auto target = currentDelegate()) target->touchesDidChange();
}

void PXMTouchInputManager::didConnectTouchscreenWithLocationID(uint32_t locationID) {
    frameIDsByLocationID[locationID] = 0;
    if (auto target = currentDelegate()) target->touchscreenDidConnectWithLocationID(locationID);
}

void PXMTouchInputManager::didDisconnectTouchscreenWithLocationID(uint32_t locationID) {
    endInputOfTouchscreen(locationID);
    frameIDsByLocationID.erase(locationID);
    if (auto watch = silenceWatches_.find(locationID); watch != silenceWatches_.end()) {
        watch->second.timer.cancel();
        silenceWatches_.erase(watch);
    }
    if (auto target = currentDelegate()) target->touchscreenDidDisconnectWithLocationID(locationID);
}

// No frames come from a touchscreen that is gone: its fingers would stay down for ever, a drag
// would keep the button pressed, and another touchscreen's taps would count as second fingers.
void PXMTouchInputManager::endInputOfTouchscreen(std::optional<uint32_t> locationID) {
    bool finishGesture = drivesTheGesture(locationID);
    std::vector<TouchRef> ending;
    for (const auto& touch : touchSet) {
        if (touch->isActive() && (!locationID || touch->locationID == *locationID)) {
            ending.push_back(touch);
        }
    }
    for (const auto& touch : ending) cancelTouch(touch);
    if (finishGesture) {
        if (!ending.empty()) enterCursorMode(CursorMode::idle, "afgebroken");
        stopCurrentGesture();
        PXMCursorUtilities::sharedInstance().cancelMomentumScroll();
    }
    if (!ending.empty()) notifyTouchesDidChange();
}

bool PXMTouchInputManager::drivesTheGesture(std::optional<uint32_t> locationID) const {
    if (!locationID || cursor_.locationID == locationID) return true;
    auto partner = cursor_.additionalTouch.lock();
    return cursor_.mode == CursorMode::pinching && partner && partner->locationID == *locationID;
}

void PXMTouchInputManager::watchForSilence(uint32_t locationID) {
    auto& watch = silenceWatches_[locationID];
    if (watch.timer.isActive()) return;
    watch.lastReport = platform::services().runLoop->now();
    armSilenceCheck(locationID, kSilenceLimit);
}

void PXMTouchInputManager::armSilenceCheck(uint32_t locationID, double seconds) {
    std::weak_ptr<bool> alive = lifetime_;
    silenceWatches_[locationID].timer =
        platform::services().runLoop->after(seconds, [this, alive, locationID] {
            auto token = alive.lock();
            if (token && *token) checkSilence(locationID);
        });
}

void PXMTouchInputManager::checkSilence(uint32_t locationID) {
    auto watch = silenceWatches_.find(locationID);
    // With no finger down there is nothing to end; the next touch arms the watch again.
    if (watch == silenceWatches_.end() || !hasActiveTouchesOn(locationID)) return;
    double silent = platform::services().runLoop->now() - watch->second.lastReport;
    // A nanosecond's slack, so that rounding cannot re-arm the check for no time at all.
    if (silent + 1e-9 < kSilenceLimit) return armSilenceCheck(locationID, kSilenceLimit - silent);
    endInputOfTouchscreen(locationID);
}

bool PXMTouchInputManager::hasActiveTouchesOn(uint32_t locationID) const {
    return std::any_of(touchSet.begin(), touchSet.end(), [&](const TouchRef& touch) {
        return touch->isActive() && touch->locationID == locationID;
    });
}

int64_t PXMTouchInputManager::currentFrameIDForLocationID(uint32_t locationID) const {
    auto found = frameIDsByLocationID.find(locationID);
    return found == frameIDsByLocationID.end() ? 0 : found->second;
}

void PXMTouchInputManager::updateTouch(int64_t contactID, uint32_t locationID,
                                       platform::Point location, bool onSurface,
                                       bool tooLargeForFinger, bool reportsConfidence) {
    if (ignoreOriginTouches && location.x == 0 && location.y == 0) return;
    if (!onSurface && isRepeatedLift(contactID, locationID)) return;
    if (isPalm(contactID, locationID, onSurface, reportsConfidence && !tooLargeForFinger)) return;
    auto mapping = mappingFor(locationID);
    auto relative = convertDigitizerPoint(location, locationID, mapping);
    bool isNew = false;
    // A reference into the set, which nothing below changes: copying the record's owner for
    // every contact of every report costs more than the rest of the bookkeeping.
    const TouchRef& touch = obtainTouch(contactID, locationID, isNew);
    if (isNew) {
        // Its first movement counts from where it landed, not from the display's corner.
        touch->location = relative;
        auto cursor = cursorTouch.lock();
        if (cursor && landsWithTheCursorTouch(*cursor, locationID)) {
            startTwoFingers(cursor, touch);
            enterCursorMode(CursorMode::twoFingers, "tweede vinger");
        } else if (!cursor || !cursor->isActive()) {
            becomeCursorTouch(touch);
        }
        if (onSurface) {
            forgetEndedContact(contactID, locationID);
            watchForSilence(locationID);
        }
    }

    touch->setLocation(relative);
    touch->isOnSurface = onSurface;
    touch->confidenceFlag = tooLargeForFinger;
    touch->lastUpdated = currentFrameIDForLocationID(locationID);

    if (!onSurface) {
        touch->setPhase(PXMTouchPhaseEnded);
        rememberEndedContact(*touch);
        removeTouch(touch, false);
    } else if (!isNew && touch->previousPhase != PXMTouchPhaseEnded) {
        updateResting(touch, mapping);
    }
    if (mapping.delegate) mapping.delegate->touchesDidChange();
}

void PXMTouchInputManager::updateResting(const TouchRef& touch, const Mapping& mapping) {
    double step = millimetresBetween(touch->previousLocation, touch->location, mapping);
    bool resting = step < stationaryThreshold;
    if (isCursorTouch(touch)) followCursorTouch(*touch, step, mapping);
    touch->setPhase(resting ? PXMTouchPhaseStationary : PXMTouchPhaseMoved);
}

void PXMTouchInputManager::didProcessReportForLocationID(uint32_t locationID) {
    if (auto watch = silenceWatches_.find(locationID); watch != silenceWatches_.end()) {
        watch->second.lastReport = platform::services().runLoop->now();
    }
    int64_t frameID = currentFrameIDForLocationID(locationID);
    cancelMissedTouches(locationID, frameID);
    if (!hasActiveTouches()) stopCurrentGesture();
    frameIDsByLocationID[locationID] = frameID + 1;
    // Another touchscreen's frame brings no news of the cursor touch: deciding again would
    // repeat its touch down, scroll or drag step for it.
    if (!cursor_.locationID || *cursor_.locationID == locationID) {
        processTouchesForCursorInput();
    }
    if (frameObserver) frameObserver(locationID);
}

void PXMTouchInputManager::cancelMissedTouches(uint32_t locationID, int64_t frameID) {
    std::vector<TouchRef> missed;
    for (const auto& touch : touchSet) {
        // Frame identifiers only grow from 0, so the difference cannot overflow, where adding
        // the tolerance (a setting of any size) could.
        if (touch->locationID == locationID && frameID - touch->lastUpdated > errorResistance) {
            missed.push_back(touch);
        }
    }
    for (const auto& touch : missed) cancelTouch(touch);
}

void PXMTouchInputManager::cancelTouch(const TouchRef& touch) {
    touch->setPhase(PXMTouchPhaseCancelled);
    rememberEndedContact(*touch);
    removeTouch(touch, false);
}

// Touchscreens built for the Windows touch certification clear a contact's Confidence when it is
// no finger (a palm, a forearm on a large display) and keep it cleared until the contact lifts:
// such a contact is cancelled at once, takes no part in any gesture and is ignored until its
// lift. Some clear it at a finger's lift as well, so only a contact on the surface becomes one.
// Answers whether the update is a palm's.
bool PXMTouchInputManager::isPalm(int64_t contactID, uint32_t locationID, bool onSurface,
                                  bool notConfident) {
    auto known = std::find_if(palms_.begin(), palms_.end(), [&](const auto& entry) {
        return entry.contactID == contactID && entry.locationID == locationID;
    });
    if (known == palms_.end() && !(notConfident && onSurface)) return false;
    if (!onSurface) {
        palms_.erase(known);
        return true;
    }
    if (known == palms_.end()) {
        if (palms_.size() == kEndedContactMemory) palms_.pop_front();
        palms_.push_back({locationID, contactID});
    }
    if (auto touch = findTouchWithID(contactID, locationID, false)) {
        if (isCursorTouch(touch)) {
            enterCursorMode(CursorMode::idle, "handpalm");
            stopCurrentGesture();
        }
        touch->setPhase(PXMTouchPhaseCancelled);
        removeTouch(touch, true);
    }
    return true;
}

void PXMTouchInputManager::rememberEndedContact(const PXMTouch& touch) {
    forgetEndedContact(touch.contactID, touch.locationID);
    if (endedContacts_.size() == kEndedContactMemory) endedContacts_.pop_front();
    endedContacts_.push_back({touch.locationID, touch.contactID});
}

void PXMTouchInputManager::forgetEndedContact(int64_t contactID, uint32_t locationID) {
    auto found = std::find_if(endedContacts_.begin(), endedContacts_.end(), [&](const auto& entry) {
        return entry.contactID == contactID && entry.locationID == locationID;
    });
    if (found != endedContacts_.end()) endedContacts_.erase(found);
}

bool PXMTouchInputManager::isRepeatedLift(int64_t contactID, uint32_t locationID) const {
    if (findTouchWithID(contactID, locationID, false)) return false;
    return std::any_of(endedContacts_.begin(), endedContacts_.end(), [&](const auto& entry) {
        return entry.contactID == contactID && entry.locationID == locationID;
    });
}

PXMTouchInputManager::TouchRef PXMTouchInputManager::findTouchWithID(
    int64_t contactID, uint32_t locationID, bool includingPastTouches) const {
    for (const auto& touch : touchSet) {
        if (touch->contactID == contactID && touch->locationID == locationID &&
            (includingPastTouches || touch->isActive())) {
            return touch;
        }
    }
    return nullptr;
}

PXMTouchInputManager::TouchRef PXMTouchInputManager::obtainTouchWithID(int64_t contactID,
                                                                       uint32_t locationID,
                                                                       bool* isNew) {
    bool created = false;
    TouchRef touch = obtainTouch(contactID, locationID, created);
    if (isNew) *isNew = created;
    return touch;
}

const PXMTouchInputManager::TouchRef& PXMTouchInputManager::obtainTouch(int64_t contactID,
                                                                        uint32_t locationID,
                                                                        bool& isNew) {
    for (const auto& touch : touchSet) {
        if (touch->contactID == contactID && touch->locationID == locationID && touch->isActive()) {
            isNew = false;
            return touch;
        }
    }
    isNew = true;
    return touchSet.emplace_back(std::make_shared<PXMTouch>(contactID, locationID));
}

bool PXMTouchInputManager::isCursorTouch(const TouchRef& touch) const {
    // Owner equality tells the same record without locking the weak reference; `touch` is alive.
    return !cursorTouch.owner_before(touch) && !touch.owner_before(cursorTouch) &&
           !cursorTouch.expired();
}

bool PXMTouchInputManager::hasActiveTouches() const {
    return std::any_of(touchSet.begin(), touchSet.end(),
                       [](const TouchRef& touch) { return touch->isActive(); });
}

std::vector<PXMTouchInputManager::TouchRef> PXMTouchInputManager::activeTouches() const {
    std::vector<TouchRef> active;
    active.reserve(touchSet.size());
    std::copy_if(touchSet.begin(), touchSet.end(), std::back_inserter(active),
                 [](const TouchRef& touch) { return touch->isActive(); });
    return active;
}

void PXMTouchInputManager::removeTouch(const TouchRef& touch, bool now) {
    if (now) {
        removeTouchNamed(touch->uuid);
        return;
    }
    std::weak_ptr<bool> alive = lifetime_;
    platform::services().runLoop->after(kRemovalDelay, [this, alive, uuid = touch->uuid] {
        auto token = alive.lock();
        if (token && *token) removeTouchNamed(uuid);
    });
}

void PXMTouchInputManager::removeTouchNamed(const platform::Uuid& uuid) {
    auto found = std::find_if(touchSet.begin(), touchSet.end(),
                              [&](const TouchRef& touch) { return touch->uuid == uuid; });
    if (found == touchSet.end()) return;
    touchSet.erase(found);
    notifyTouchesDidChange();
}

std::string PXMTouchInputManager::debugDescription() const {
    auto ordered = touchSet;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TouchRef& a, const TouchRef& b) {
        return a->compareWithAnotherTouch(*b) < 0;
    });
    auto cursor = cursorTouch.lock();
    std::string text =
        "Touch Set contains " + std::to_string(static_cast<long>(ordered.size())) + " touches:{\n";
    for (const auto& touch : ordered) {
        bool isCursor = cursor && touch->contactID == cursor->contactID;
        text += "  " + touch->debugDescription() + (isCursor ? " <<<CURSOR>>>\n" : "\n");
    }
    return text + "}";
}

// The input module reaches the engine through these. They live with the class so that every
// program that uses the engine links them.
void TouchInputManagerUpdateTouchPosition(PXMTouchInputManager* manager, uint32_t locationID,
                                          int64_t contactID, bool onSurface, bool confidence,
                                          double x, double y, bool reportsConfidence) {
    if (manager) {
        manager->updateTouch(contactID, locationID, {x, y}, onSurface, confidence,
                             reportsConfidence);
    }
}

void TouchInputManagerDidProcessReport(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didProcessReportForLocationID(locationID);
}

void TouchInputManagerDidConnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didConnectTouchscreenWithLocationID(locationID);
}

void TouchInputManagerDidDisconnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didDisconnectTouchscreenWithLocationID(locationID);
}

}  // namespace mivu
