#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/Cursor.h"
#include "platform/Displays.h"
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

// The operating system as the core sees it. One set is installed per process (tests install theirs
// in a fixture); the core reaches every facility through services().
struct Services {
    std::shared_ptr<RunLoop> runLoop;
    std::shared_ptr<HIDFacility> hid;
    std::shared_ptr<DisplayFacility> displays;
    std::shared_ptr<EventFacility> events;
    std::shared_ptr<CursorFacility> cursor;
    std::shared_ptr<WorkspaceFacility> workspace;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<USBRegistryFacility> usbRegistry;
    std::shared_ptr<AccessibilityFacility> accessibility;
    std::shared_ptr<LoginItemFacility> loginItem;
    std::shared_ptr<ShellFacility> shell;
    std::shared_ptr<NetworkFacility> network;
    std::shared_ptr<FileFacility> files;
    std::shared_ptr<ProcessFacility> processes;
};

void install(Services services);
// The installed services. Calling it before install() is a programming error and aborts.
Services& services();
bool isInstalled();
void uninstall();

}  // namespace mivu::platform
