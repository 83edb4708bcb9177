#include "platform/sim/SimPlatform.h"

namespace mivu::platform::sim {

SimPlatform::SimPlatform() {
    Services services;
    services.runLoop = runLoop;
    services.hid = hid;
    services.displays = displays;
    services.events = events;
    services.eventTap = eventTap;
    services.cursor = cursor;
    services.workspace = workspace;
    services.settings = settings;
    services.usbRegistry = usbRegistry;
    services.accessibility = accessibility;
    services.loginItem = loginItem;
    services.shell = shell;
    services.network = network;
    services.files = files;
    services.processes = processes;
    install(std::move(services));
}

SimPlatform::~SimPlatform() {
    uninstall();
}

}  // namespace mivu::platform::sim
