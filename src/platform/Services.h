#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/Cursor.h"
#include "platform/Displays.h"
#include "platform/EventTap.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/HID.h"
#include "platform/LoginItem.h"
#include "platform/Network.h"
#include "platform/Processes.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/USBRegistry.h"
#include "platform/Workspace.h"

namespace mivu::platform {

// One facility of the installed services: a shared pointer that names the facility when the
// program uses it while none is installed, instead of dereferencing null.
template <class T>
class Facility {
  public:
    explicit Facility(const char* name) : name_(name) {}
    Facility(const Facility&) = default;
    Facility(Facility&&) = default;
    Facility& operator=(const Facility&) = default;
    Facility& operator=(Facility&&) = default;
    Facility& operator=(std::shared_ptr<T> facility) {
        facility_ = std::move(facility);
        return *this;
    }

    T* operator->() const { return &installed(); }
    T& operator*() const { return installed(); }
    explicit operator bool() const { return facility_ != nullptr; }
    operator const std::shared_ptr<T>&() const { return facility_; }
    const std::shared_ptr<T>& shared() const { return facility_; }
    const char* name() const { return name_; }

  private:
    T& installed() const;

    const char* name_;
    std::shared_ptr<T> facility_;
};

// Reports the facility `name` as missing and aborts: using it is a programming error.
[[noreturn]] void missingFacility(const char* name);

template <class T>
T& Facility<T>::installed() const {
    if (!facility_) missingFacility(name_);
    return *facility_;
}

// The operating system as the core sees it. One set is installed per process (tests install theirs
// in a fixture); the core reaches every facility through services().
struct Services {
    Facility<RunLoop> runLoop{"runLoop"};
    Facility<HIDFacility> hid{"hid"};
    Facility<DisplayFacility> displays{"displays"};
    Facility<EventFacility> events{"events"};
    Facility<EventTapFacility> eventTap{"eventTap"};
    Facility<CursorFacility> cursor{"cursor"};
    Facility<WorkspaceFacility> workspace{"workspace"};
    Facility<SettingsStore> settings{"settings"};
    Facility<USBRegistryFacility> usbRegistry{"usbRegistry"};
    Facility<AccessibilityFacility> accessibility{"accessibility"};
    Facility<LoginItemFacility> loginItem{"loginItem"};
    Facility<ShellFacility> shell{"shell"};
    Facility<NetworkFacility> network{"network"};
    Facility<FileFacility> files{"files"};
    Facility<ProcessFacility> processes{"processes"};
};

void install(Services services);
// The installed services. Calling it before install(), or using a facility the installed set
// lacks, is a programming error and aborts naming what is missing.
Services& services();
bool isInstalled();
void uninstall();

}  // namespace mivu::platform
