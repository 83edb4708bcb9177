#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Shell.h"

namespace mivu::platform::sim {

class SimMenuItem final : public MenuItem {
  public:
    SimMenuItem(std::string itemTitle, std::string itemKeyEquivalent, Menu::Action itemAction)
        : title(std::move(itemTitle)),
          keyEquivalent(std::move(itemKeyEquivalent)),
          action(std::move(itemAction)) {}
    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void setState(bool on) override { isOn = on; }

    std::string title;
    std::string keyEquivalent;
    Menu::Action action;
    bool isOn = false;
};

// A headless menu that a test opens and chooses from as a user would.
class SimMenu final : public Menu {
  public:
    std::shared_ptr<MenuItem> addItem(const std::string& title, const std::string& keyEquivalent,
                                      Action action) override;
    void addSeparator() override { entries.push_back(nullptr); }
    void setWillOpen(Action action) override { willOpen = std::move(action); }

    // Opens the menu: runs the will-open action.
    void open();
    // Opens the menu and chooses the item with this title; false when there is none.
    bool choose(const std::string& title);
    // The item with this title, or null.
    std::shared_ptr<SimMenuItem> item(const std::string& title) const;
    // One line per entry: the title, " [Ctrl+K]" for a key equivalent and " (on)" when checked;
    // "---" for a separator.
    std::vector<std::string> describe() const;

    std::vector<std::shared_ptr<SimMenuItem>> entries;  // null for a separator
    Action willOpen;
    int openings = 0;
};

class SimStatusItem final : public StatusItem {
  public:
    void setMenu(std::shared_ptr<Menu> newMenu) override { menu = std::move(newMenu); }
    void setImage(const std::string& systemSymbolName, bool isTemplate) override;

    std::shared_ptr<Menu> menu;
    // Every image set, in order; the last is the one shown.
    std::vector<std::string> images;
    bool imageIsTemplate = false;
};

// The application object without a screen: it records what the application shows and does.
class SimShellFacility final : public ShellFacility {
  public:
    explicit SimShellFacility(std::shared_ptr<RunLoop> runLoop) : runLoop_(std::move(runLoop)) {}

    std::shared_ptr<Menu> createMenu() override;
    std::shared_ptr<StatusItem> createStatusItem() override;
    bool isStatusAreaAvailable() const override { return statusAreaAvailable; }
    void setAccessoryActivationPolicy() override { isAccessory = true; }
    int runModal(const Alert& alert) override;
    std::optional<std::string> bundleInfoString(const std::string& key) const override;
    void stopEventLoop() override { eventLoopStopped = true; }
    void setTerminationRequestHandler(std::function<void()> handler) override {
        terminationRequestHandler_ = std::move(handler);
    }

    // The system asks the application to quit (as a termination signal does): the handler runs
    // on the next turn of the run loop.
    void requestTermination();
    // The status item's menu, as the one status item created shows it; null before that.
    std::shared_ptr<SimMenu> statusMenu() const;

    bool statusAreaAvailable = true;
    bool isAccessory = false;
    bool eventLoopStopped = false;
    std::map<std::string, std::string> bundleInfo;
    std::vector<std::shared_ptr<SimMenu>> menus;
    std::vector<std::shared_ptr<SimStatusItem>> statusItems;
    std::vector<Alert> alerts;
    // The button each alert is answered with.
    int alertAnswer = 0;

  private:
    std::shared_ptr<RunLoop> runLoop_;
    std::function<void()> terminationRequestHandler_;
};

}  // namespace mivu::platform::sim
