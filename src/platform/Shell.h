#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mivu::platform {

// One entry of a menu, as its owner changes it after adding it.
class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The check mark: on or off.
    virtual void setState(bool on) = 0;
};

// A menu of titled items and separators, in the order added.
class Menu {
  public:
    using Action = std::function<void()>;
    virtual ~Menu() = default;
    // `keyEquivalent` is one plain character shown with the platform's command modifier (Command
    // on macOS, Ctrl elsewhere), or empty for none. The action runs on the main run loop.
    virtual std::shared_ptr<MenuItem> addItem(const std::string& title,
                                              const std::string& keyEquivalent, Action action) = 0;
    virtual void addSeparator() = 0;
    // Runs each time just before the menu opens, so its owner can refresh the items.
    virtual void setWillOpen(Action willOpen) = 0;
};

// The application's icon in the system's status area, with its menu.
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
    // A named system symbol (the names the model's connection state uses); a template image is
    // drawn in the status area's own colour. A platform without the symbol shows none.
    virtual void setImage(const std::string& systemSymbolName, bool isTemplate) = 0;
};

struct Alert {
    std::string messageText;
    std::string informativeText;
    // Titles left to right; the first is the default. None gives one "OK".
    std::vector<std::string> buttons;
};

// The application object of the platform's user-interface framework: status item, menus,
// alerts, its run policy and the information of the installed application.
class ShellFacility {
  public:
    virtual ~ShellFacility() = default;

    virtual std::shared_ptr<Menu> createMenu() = 0;
    // A status item in the system's status area. It is created even where no status area is
    // shown at the moment; it appears when one does.
    virtual std::shared_ptr<StatusItem> createStatusItem() = 0;
    virtual bool isStatusAreaAvailable() const = 0;
    // Runs without a taskbar or Dock entry and without a main menu: the status item is the way in.
    virtual void setAccessoryActivationPolicy() = 0;
    // Shows the alert and waits for the user in a nested loop (the run loop's sources keep
    // running); returns the index of the chosen button.
    virtual int runModal(const Alert& alert) = 0;

    // A text of the installed application's information ("CFBundleShortVersionString",
    // "CFBundleVersion"); absent when the application has no such entry.
    virtual std::optional<std::string> bundleInfoString(const std::string& key) const = 0;

    // Ends the main event loop once the work running now returns.
    virtual void stopEventLoop() = 0;
    // Called on the main run loop when the system asks the application to quit (a termination
    // signal, the session ending). Replaces the previous handler.
    virtual void setTerminationRequestHandler(std::function<void()> handler) = 0;
};

}  // namespace mivu::platform
