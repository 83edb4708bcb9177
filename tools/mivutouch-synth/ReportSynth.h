#pragma once

#include <cstdint>
#include <vector>

#include "TouchScript.h"
#include "platform/hid/ElementTree.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"
#include "platform/hid/Result.h"

namespace mivu::synth {

// Turns frames of contacts into the input reports a touchscreen with this descriptor sends: the
// input report holding the most contact collections carries the contacts; a frame with more
// contacts than collections is split over several reports, the first with the full Contact Count
// and the following ones with 0 (hybrid reporting). A contact's fields may sit in collections
// nested in its own; a repeated X or Y carries the contact's centre, a little off its position, as
// real firmware sends it.
class ReportSynth {
  public:
    static platform::hid::Result<ReportSynth> create(const platform::hid::ElementTree& tree);

    platform::hid::Result<std::vector<platform::hid::RecordedReport>> reportsFor(
        const Frame& frame) const;

  private:
    struct Contact {
        const platform::HIDElement* tipSwitch = nullptr;
        const platform::HIDElement* inRange = nullptr;
        const platform::HIDElement* confidence = nullptr;
        const platform::HIDElement* identifier = nullptr;
        const platform::HIDElement* x = nullptr;
        const platform::HIDElement* y = nullptr;
        // A repeated X or Y: the centre of the contact, which firmware sends after the position.
        const platform::HIDElement* centreX = nullptr;
        const platform::HIDElement* centreY = nullptr;
    };

    explicit ReportSynth(const platform::hid::ElementTree& tree) : tree_(&tree) {}
    static Contact contactOf(const platform::HIDElement& collection);
    void addContactValues(const Contact& slot, int64_t id, const ContactState& state,
                          std::vector<platform::hid::ElementValue>& values) const;

    const platform::hid::ElementTree* tree_;
    uint32_t reportID_ = 0;
    std::vector<Contact> slots_;
    const platform::HIDElement* contactCount_ = nullptr;
    const platform::HIDElement* scanTime_ = nullptr;
};

}  // namespace mivu::synth
